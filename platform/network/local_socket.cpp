/*
 * Carries short text messages between processes of one machine over Unix stream sockets, and sends
 * state datagrams to the address in NOTIFY_SOCKET. After Listen, a caller loops on Next, which
 * accepts a connection, checks the peer's user id, reads one message, answers "ok" and closes. The
 * sender counts its text as delivered when that answer arrives. A pipe beside the listening socket
 * lets Wake end a waiting Next. RuntimeFolder yields a private folder for such sockets.
 */
#include "platform/network/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/error.h"
#include "platform/files/private_file.h"

namespace tarv::platform {
namespace {

// A message is what one receive returns, so at most 256 bytes reach the caller of Next.
constexpr size_t kMessageLimit = 256;

bool Fail(std::string* error, int code) {
  if (error != nullptr) *error = ErrnoWord(code);
  return false;
}

// Refuses an empty path and one without room for a final zero: Linux gives sun_path 108 bytes, so
// 107 characters fit. The length counts just the path's bytes, since trailing zeros would become
// part of an abstract name; "@tarv" gives 2 + 5 = 7.
bool FillAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // the abstract namespace
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  return true;
}

// True when nothing listens on the socket at `path` any more.
bool StaleSocket(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link or plain file here is not taken for a stale
  // socket.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t length = 0;
  // A refused connection means the socket file is there but nobody listens; other failures, such
  // as a missing permission, prove nothing, so the file stays.
  bool stale = FillAddress(path, address, length) &&
               ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return stale;
}

}  // namespace

LocalListener::~LocalListener() { Close(); }

bool LocalListener::Listen(const std::string& path, std::string* error) {
  Close();
  sockaddr_un address;
  socklen_t length = 0;
  if (!FillAddress(path, address, length)) return Fail(error, ENAMETOOLONG);
  if (StaleSocket(path)) ::unlink(path.c_str());
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(error, errno);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    // Close makes system calls that may overwrite errno.
    int code = errno;
    Close();
    return Fail(error, code);
  }
  // The socket is made owner-only before anyone can connect: bound under a
  // umask that leaves no bit for others.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
  int code = errno;
  ::umask(old);
  if (bound != 0 || ::listen(fd_, 16) != 0) {
    if (bound == 0) code = errno;
    Close();
    return Fail(error, code);
  }
  // Stored only after bind and listen succeeded, so the Close of a failed attempt does not unlink
  // a socket file that another process is using.
  path_ = path;
  return true;
}

bool LocalListener::Next(std::string& message) {
  while (fd_ >= 0) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The wake pipe is checked before accepting, so a waiting connection does not delay the end.
    if (ready < 0 || fds[1].revents != 0) return false;
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    bool known = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                 (credentials.uid == ::geteuid() || credentials.uid == 0);
    // A peer gets a second to say its few bytes; a silent one is dropped.
    timeval limit{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[kMessageLimit];
    ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
    if (known && got > 0) {
      // The answer tells the sender that the message was taken.
      (void)::send(peer, "ok", 2, MSG_NOSIGNAL);
    }
    ::close(peer);
    if (!known || got <= 0) continue;
    message.assign(buffer, static_cast<size_t>(got));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.pop_back();
    return true;
  }
  return false;
}

void LocalListener::Wake() {
  // Next does not read this byte, so the pipe stays readable and later calls of Next return false
  // too, until Listen makes a new pipe.
  if (wake_[1] >= 0) (void)::write(wake_[1], "w", 1);
}

void LocalListener::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  path_.clear();
  for (int& end : wake_) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

bool SendLocalMessage(const std::string& path, std::string_view text, std::string* error) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!FillAddress(path, address, length)) return Fail(error, ENAMETOOLONG);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(error, errno);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  int code = errno;
  char answer[2];
  // A listener that closes without the two bytes, as it does for a peer of another user, makes the
  // send count as failed.
  sent = sent && ::recv(fd, answer, sizeof answer, MSG_WAITALL) == 2;
  if (!sent && code == 0) code = ECONNRESET;
  ::close(fd);
  return sent ? true : Fail(error, code);
}

bool NotifyServiceManager(std::string_view state) {
  auto path = GetEnv("NOTIFY_SOCKET");
  if (!path || path->empty()) return false;
  sockaddr_un address;
  socklen_t length = 0;
  if (!FillAddress(*path, address, length)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                       length) == static_cast<ssize_t>(state.size());
  ::close(fd);
  return sent;
}

std::string RuntimeFolderOf(uint32_t uid) {
  const std::string id = std::to_string(uid);
  const std::string root = PlatformRoot();
  if (!root.empty()) return root + "/run/tarv-" + id;
  struct stat st;
  const std::string userRun = "/run/user/" + id;
  if (::stat(userRun.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) return userRun + "/tarv";
  return "/tmp/tarv-" + id;
}

std::string RuntimeFolder() {
  const std::string folder = RuntimeFolderOf(EffectiveUserId());
  const std::string root = PlatformRoot();
  // A failure, such as the folder existing already, is ignored; the checks below decide.
  if (!root.empty()) ::mkdir((root + "/run").c_str(), 0755);
  if (!KeepFolderPrivate(folder, 0700)) return {};
  // A folder that another user made first (in /tmp, say) is not ours to trust.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != EffectiveUserId() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

}  // namespace tarv::platform
