/*
 * Holds the fixed tables behind the HTTP.sys categories and the Win32 messages, with a lookup
 * function for each. Both lookups walk their table from the top and return on the first hit, so
 * the rows need no sorting, but a repeated key would hide its later row. An unknown key is no
 * error: it gives "other" or an empty string.
 */
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "report/texts/explain.h"

namespace tarv {
namespace {

// The numbers in kReasons are positions in this list, so its order is part of the data: moving a
// name changes the category of each reason that points at it. Append new names and raise the array
// size with them.
constexpr std::array<std::string_view, 7> kCategories = {"serviceUnavailable", "abandoned", "dropped", "parse",
                                                         "timeout",            "idle",      "other"};

// Each reason with the position of its category: Timer_ConnectionIdle has 5 and so gives "idle".
// The lookup does not check the range, so a number must stay between 0 and 6.
constexpr std::pair<std::string_view, int> kReasons[] = {
    {"AppOffline", 0},        {"AppPoolTimer", 0},
    {"AppShutdown", 0},       {"ConnLimit", 0},
    {"Disabled", 0},          {"N/A", 0},
    {"QueueFull", 0},         {"Connection_Abandoned_By_AppPool", 1},
    {"Connection_Abandoned_By_ReqQueue", 1},
    {"Connection_Dropped", 2}, {"Connection_Dropped_List_Full", 2},
    {"Client_Reset", 2},      {"BadRequest", 3},
    {"EntityTooLarge", 3},    {"FieldLength", 3},
    {"Forbidden", 3},         {"Header", 3},
    {"Hostname", 3},          {"Invalid_CR/LF", 3},
    {"LengthRequired", 3},    {"N/I", 3},
    {"Number", 3},            {"Precondition", 3},
    {"RequestLength", 3},     {"URL", 3},
    {"URL_Length", 3},        {"Verb", 3},
    {"Version_N/S", 3},       {"Timer_AppPool", 4},
    {"Timer_EntityBody", 4},  {"Timer_HeaderWait", 4},
    {"Timer_MinBytesPerSecond", 4},
    {"Timer_ReqQueue", 4},    {"Timer_Response", 4},
    {"Timer_ConnectionIdle", 5},
    {"Internal", 6},
};

// The system's message texts for the codes that turn up in web-server logs;
// this machine has no message table of its own to ask.
constexpr std::pair<uint32_t, std::string_view> kSystemMessages[] = {
    {0, "The operation completed successfully"},
    {1, "Incorrect function"},
    {2, "The system cannot find the file specified"},
    {3, "The system cannot find the path specified"},
    {5, "Access is denied"},
    {6, "The handle is invalid"},
    {8, "Not enough memory resources are available to process this command"},
    {13, "The data is invalid"},
    {32, "The process cannot access the file because it is being used by another process"},
    {50, "The request is not supported"},
    {64, "The specified network name is no longer available"},
    {87, "The parameter is incorrect"},
    {121, "The semaphore timeout period has expired"},
    {123, "The filename, directory name, or volume label syntax is incorrect"},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request"},
    {1224, "The requested operation cannot be performed on a file with a user-mapped section open"},
    {1229, "An operation was attempted on a nonexistent network connection"},
    {1231, "The network location cannot be reached"},
    {1236, "The network connection was aborted by the local system"},
    {1326, "The user name or password is incorrect"},
    {1909, "The referenced account is currently locked out and may not be logged on to"},
    {10053, "An established connection was aborted by the software in your host machine"},
    {10054, "An existing connection was forcibly closed by the remote host"},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of time"},
    {10061, "No connection could be made because the target machine actively refused it"},
};

// Folds only A to Z, on both sides, so the locale has no influence and the table may keep its
// mixed case. Other characters, such as the slash in "N/A" or an underscore, must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Expects a plain Win32 code; a wrapped HRESULT such as 0x80070005 has no row, which is why
// ExplainWin32 unwraps it first. The empty result tells that function there is no system message
// to show.
std::string WindowsErrorText(uint32_t code) {
  for (const auto& [number, text] : kSystemMessages) {
    if (number == code) return std::string(text);
  }
  return "";
}

std::string_view HttpErrCategory(std::string_view reason) {
  for (const auto& [name, category] : kReasons) {
    // The view points at a string literal, so it stays valid after the call.
    if (EqualNoCase(name, reason)) return kCategories[static_cast<size_t>(category)];
  }
  // The same word as the category of "Internal", so a caller cannot tell an unknown reason from
  // that one by the result.
  return "other";
}

}  // namespace tarv
