/*
 * Maps a channel name, inserted as given, to its JSON lines file.
 */
#include "platform/stand_ins/event_log.h"

#include "platform/env.h"

namespace tarv::platform {

std::string EventLogFile(std::string_view channel) {
  return ProgramDataFolder() + "/eventlog/" + std::string(channel) + ".jsonl";
}

}  // namespace tarv::platform
