#include "platform/console.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace tarv::platform {
namespace {

// The terminal settings to put back when a signal ends the process while the
// echo is off; written before the handlers go in. A stop (Ctrl-Z) is left to
// the shell, which keeps a stopped job's terminal settings and gives them
// back on fg, so the echo stays off.
struct termios savedTerminal;
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof(kRestoreSignals) / sizeof(int)];

void RestoreAndResend(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void RestoreSignals() {
  for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    ::sigaction(kRestoreSignals[i], &previousActions[i], nullptr);
  }
}

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

EchoOff::EchoOff() {
  if (!StandardInputIsTerminal() || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  struct sigaction action {};
  action.sa_handler = RestoreAndResend;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    ::sigaction(kRestoreSignals[i], &action, &previousActions[i]);
  }
  struct termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  // TCSANOW: what was typed ahead stays to be read.
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  if (!active_) RestoreSignals();
}

EchoOff::~EchoOff() {
  if (!active_) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  RestoreSignals();
}

bool OwnsTerminalSession() { return StandardInputIsTerminal() && ::getsid(0) == ::getpid(); }

LineRead ReadStandardInputLine(std::string& line, size_t maxBytes) {
  line.clear();
  // Room for the whole line at once: growing would leave copies of a secret
  // behind in freed memory.
  line.reserve(maxBytes);
  bool any = false, tooLong = false;
  while (true) {
    char byte = 0;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      WipeBytes(line);
      return LineRead::Failed;
    }
    if (n == 0) break;
    any = true;
    if (byte == '\n') break;
    if (line.size() >= maxBytes) {
      tooLong = true;
      WipeBytes(line);
      continue;
    }
    if (!tooLong) line.push_back(byte);
  }
  if (tooLong) return LineRead::TooLong;
  return any ? LineRead::Line : LineRead::End;
}

void ReadStandardInputByte() {
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

void WipeBytes(std::string& bytes) {
  ::explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace tarv::platform
