#pragma once

// Messages between processes of this machine over Unix sockets: a listener
// that learns who sent each message from the kernel, a sender, and the
// readiness notices a service manager expects.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::platform {

class LocalListener {
 public:
  LocalListener() = default;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  ~LocalListener();

  // Listens on a socket at `path` that only its owner may reach (mode 0600);
  // a socket left there by an ended process is replaced, anything else is not.
  bool Listen(const std::string& path, std::string* error = nullptr);
  // Waits for the next message from this user or the system account (a peer
  // of another user is dropped unanswered, whatever the socket's mode says);
  // false once Wake was called or the listener failed.
  bool Next(std::string& message);
  // Ends a Next that waits, now or later; safe from any thread.
  void Wake();
  // Stops listening and removes the socket file.
  void Close();

 private:
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
};

// Sends one message to the listener at `path` and waits for it to be taken;
// false with an errno word when no listener answers there.
bool SendLocalMessage(const std::string& path, std::string_view text, std::string* error = nullptr);

// The readiness protocol of systemd: one datagram to $NOTIFY_SOCKET; false
// when there is none.
bool NotifyServiceManager(std::string_view state);

// The folder of this user's sockets, made private (0700) when missing and
// refused when another user owns it: below the platform root when one is set,
// else /run/user/<uid>/tarv when that runtime folder exists, else
// /tmp/tarv-<uid>. Empty when it cannot be made safe.
std::string RuntimeFolder();
// Where the runtime folder of another user is; nothing is created.
std::string RuntimeFolderOf(uint32_t uid);

}  // namespace tarv::platform
