#pragma once

// One-time pairing codes: an agent trades one for a key of its own. A code
// counts while the clock is before its expiry, and only once.

#include <string>
#include <vector>

#include "config/key_store.h"

namespace tarv {

// A new code that lives `minutes` minutes from now (the caller bounds it);
// expired codes are dropped. Empty on failure, with `error` set.
std::string CreatePairingCode(int minutes, const std::string& note, std::string& error);

// True when `code` is open; `note` gets its note. Nothing changes, so that a
// trade can be checked before the code is used up.
bool FindPairingCode(const std::string& code, std::string& note);

// True when `code` was open and its removal was saved; `note` gets the note
// of the last open entry with that code. Expired codes go with it. An
// unknown, expired or empty code changes nothing.
bool RedeemPairingCode(const std::string& code, std::string& note);

// The open codes in stored order.
std::vector<PairingCode> ListPairingCodes();

}  // namespace tarv
