#pragma once

// Where the day files of the server context live and which names they have.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::net {

// A day document larger than this is damaged or crafted and counts as absent
// (a full day of 200 application pools is about 3 MiB).
inline constexpr uint64_t kMaxContextFileBytes = 64ull << 20;

// "YYYY-MM-DD" as far as a file name cares: ten digits or '-'.
bool IsContextDayText(std::string_view day);
// "context-*.json", the pattern the folder listings select by.
bool IsContextFileName(std::string_view name);
// The agent store's context folder, which also holds the deploy baseline.
std::string AgentContextFolder(const std::string& agentStore);

}  // namespace tarv::net
