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
// shows nothing, and one that the composed compatibility form would change
// (a decomposed accent, a full-width letter, a space other than the blank),
// so that two names that look alike are one name. The empty name is the
// caller's to judge.
std::string NameFault(std::string_view name);

// Whether a machine's folder under this name would meet a file the server
// keeps in its cluster folder (alerts.json and its lock, integrity.json,
// _context, the temporaries of a replaced file that begin with "."),
// compared as the folder the name becomes.
bool ReservedStoreName(std::string_view name);

}  // namespace tarv
