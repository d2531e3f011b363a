#pragma once

// The event-log collector: worker-process events of the Windows Process
// Activation Service and crashes of the worker process from the last 48
// hours, each added once to the context of its day.

#include <string>
#include <string_view>

#include "context/collection.h"

namespace tarv::net {

void CollectEvents(const std::string& contextFolder, ChangedDays& changed);

// One channel of the event log ("System" or "Application") with the events
// its query selects.
void QueryEventChannel(const std::string& channel, const std::string& contextFolder, ChangedDays& changed);

// True when the rendered event is one to keep; `event` then holds it.
bool ParseEventXml(std::string_view xml, ContextEvent& event);

// Adds the event to its day unless that day holds it already.
void AddContextEvent(const std::string& contextFolder, const ContextEvent& event, ChangedDays& changed);

// One line of at most 300 UTF-16 units.
std::string EventDetailText(std::string_view text);

}  // namespace tarv::net
