#pragma once

// Where a finished report (or any output of a command-line mode) goes: standard
// output, nowhere, or a file replaced whole; the default file of a report that
// is opened in the browser; the browser itself; and the terminal window the
// program may own.

#include <string>
#include <string_view>

namespace tarv {

// "" or "-": standard output. "NUL" in any case: discarded. An existing
// device, FIFO or socket, also behind a link: written directly. Any other
// target: the file its links lead to is replaced by a new file beside it,
// synced and renamed over it, so that readers see the old content or the new,
// never a mix, the links stay, the mode and owner stay, and a failure leaves
// the old file and no temporary behind. False with the sentence to print in
// `error`.
bool WriteReportOutput(const std::string& target, std::string_view bytes, std::string& error);

// Says on standard error why the output to `target` failed, as
// WriteReportOutput put it; a file's failure starts with "Tarv:" as the
// program's other lines do.
void SayOutputFailure(const std::string& target, const std::string& error);

// The exit code of a mode that printed to standard output: its own while every
// byte reached standard output, else 1 (or its own failure) after saying
// "cannot write to standard output" on standard error.
int StandardOutputWritten(int code);

// <local data folder>/Reports/<name>-<yyyymmdd>-<hhmmss>.html for the file or
// folder given (its last path component, "report" for the root), stamped with
// the local time; the folders are created. Empty when there is no data folder.
std::string DefaultReportPath(const std::string& input);

// Opens a file or an http(s) address in a browser: xdg-open, else each
// program of $BROWSER (":"-separated), else chromium. True when one of them
// took it: xdg-open said so, or a browser did not end with an error within
// its first two seconds. With TARV_NO_LAUNCH set, says so on standard error instead and is
// true. A target that begins with "-" is refused, so it cannot pass for an
// option of the browser.
bool OpenInBrowser(const std::string& target);

// True when the program runs in a terminal window of its own: the window
// closes when it ends.
bool IsOwnConsole();

// In a terminal window of its own, asks for Enter before the window closes.
void PauseIfOwnConsole();

}  // namespace tarv
