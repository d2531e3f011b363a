#pragma once

// Where agents reach this machine's server: the address a running server
// noted of itself, else the one its settings give.

#include <memory>
#include <string>

#include "platform/files/file_lock.h"

namespace tarv {

// https (http without TLS), the machine's name and the port.
std::string ServerUrlOf(bool tls, int port);

// https (http with the tls setting off), the machine's name and the
// server-port setting: the address a server started from the settings
// listens on.
std::string SettingsServerUrl();

struct ServerAddress {
  std::string url;
  bool running = false;  // a server of this machine runs there now
};

// The running server's own address while one holds its note; else
// SettingsServerUrl.
ServerAddress ServerAddressForAgents();

// Held by a running server: its address in the data folder, under a lock
// that ends with the process, so that a note left by a server that ended
// without a word counts for nothing.
class RunningServerNote {
 public:
  RunningServerNote() = default;
  RunningServerNote(const RunningServerNote&) = delete;
  RunningServerNote& operator=(const RunningServerNote&) = delete;
  ~RunningServerNote() { Drop(); }

  // False when another server holds the note or it cannot be written.
  bool Take(const std::string& url);
  // Removes the note and lets the lock go.
  void Drop();

 private:
  std::unique_ptr<platform::FileLock> lock_;
  std::string path_;
};

}  // namespace tarv
