#pragma once

// Passwords of SSH targets, kept in the key store so that a service can fetch
// logs without a prompt. A target is the text SshTargetName makes; targets
// compare without regard to ASCII letter case.

#include <string>
#include <vector>

#include "config/ssh_target.h"

namespace tarv {

// The password for the target; without a user, the single stored target for
// that host and port with any user. Empty when none or ambiguous.
std::string LookupSshPassword(const std::string& user, const std::string& host, int port);

// Adds the entry, or gives the equal target (which keeps its spelling) the
// new password.
bool SaveSshPassword(const std::string& target, const std::string& password, std::string& error);

// Removes the entry of that target; `found` tells whether there was one.
// Nothing is written when there was none.
bool ForgetSshPassword(const std::string& target, bool& found, std::string& error);

// The stored targets in stored order.
std::vector<std::string> ListSshTargets();

}  // namespace tarv
