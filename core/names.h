#pragma once

// The one rule for names from outside that are shown, compared and made into
// folders: machines (a pairing's body and note, --machine, a heartbeat, a
// pulled agent's status), schedules and the names that sign off reviews.

#include <string>
#include <string_view>

namespace tarv {

// Why the name cannot be taken, in a sentence; empty when it can. Refused: a
// name of blanks alone (Unicode blanks included), one with a control
// character or a mark that reorders the line, one with a character that
// shows nothing, one that is not UTF-8, and one with a character that passes
// for another text (a decomposed accent, a full-width letter, a ligature, a
// space other than the blank: see unicode_names.h), so that two names that
// look alike cannot both be taken. The empty name is the caller's to judge.
std::string NameFault(std::string_view name);

// Whether a machine's folder under this name would meet a file the server
// keeps in its cluster folder (alerts.json and its lock, integrity.json,
// _context, the temporaries of a replaced file that begin with "."),
// compared as the folder the name becomes.
bool ReservedStoreName(std::string_view name);

}  // namespace tarv
