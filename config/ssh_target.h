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

// True when `url` is an ssh://, sftp:// or scp:// source URL
// ([user@]host[:port]/path), filling `out`; false (no error) otherwise. A user
// or host beginning with "-" is refused, so that it never becomes an option.
bool ParseSshUrl(std::string_view url, SshTarget& out);

// "user@host:port" ("host:port" without a user); port 22 when the port given
// is 0 or negative.
std::string SshTargetName(const std::string& user, const std::string& host, int port);

// The canonical target of an SSH URL or of [user@]host[:port] as typed; empty
// when the text names no target (also for a user or host beginning with "-").
std::string NormalizeSshTarget(std::string_view text);

}  // namespace tarv
