#pragma once

// The event log's stand-in: one file of JSON lines per channel under the
// program data folder, eventlog/<channel>.jsonl. Each line is one event, an
// object whose member "xml" holds the event as the event log renders it.

#include <string>
#include <string_view>

namespace tarv::platform {

std::string EventLogFile(std::string_view channel);

}  // namespace tarv::platform
