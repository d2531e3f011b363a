#pragma once

// SSH targets as the command line, the key store and the log fetch name them.
// One rule for the port: the canonical target always carries it.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// One remote log folder.
struct SshTarget {
  std::string user;  // may be empty: the ssh client's default user
  std::string host;
  int32_t port = 22;
  std::string path;  // starts with '/'
};

// The names that may reach the ssh client, so that none can become one of its
// options: a user of [A-Za-z0-9._][A-Za-z0-9._-]*, a host of letters, digits,
// '.' and '-' (not first) or an IPv6 address in brackets.
bool ValidSshUser(std::string_view user);
bool ValidSshHost(std::string_view host);

// True when `url` is an ssh://, sftp:// or scp:// source URL
// ([user@]host[:port]/path), filling `out`; false (no error) otherwise, also
// for a user (when given) or host that ValidSshUser/ValidSshHost refuse.
bool ParseSshUrl(std::string_view url, SshTarget& out);

// True when `text` starts with ssh://, sftp:// or scp://: an address meant
// for the ssh client, never a local path, whether it parses or not.
bool IsSshUrl(std::string_view text);

// "user@host:port" ("host:port" without a user); port 22 when the port given
// is 0 or negative.
std::string SshTargetName(const std::string& user, const std::string& host, int port);

// The canonical target of an SSH URL or of [user@]host[:port] as typed; empty
// when the text names no target (also for a user or host that may not reach
// the ssh client).
std::string NormalizeSshTarget(std::string_view text);

}  // namespace tarv
