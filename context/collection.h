#pragma once

// The agent's collection of its server context: once a round it adds new
// events and deploys to their days, refreshes today's certificates, volumes
// and sites, samples the counters and worker processes into the current
// minute, writes every day that changed and removes day files older than 14
// days. One collection runs at a time in the process.

#include <string>
#include <vector>

#include "context/context_document.h"
#include "logs/iis/iis_config.h"

namespace tarv::net {

// The days a collection changed, in order of first change; today first.
using ChangedDays = std::vector<std::string>;
void MarkDayChanged(ChangedDays& changed, const std::string& day);

// The minute of the UTC day of a time, 0 to 1439.
size_t MinuteOfDay(int64_t unixSeconds);

// `logPaths`: the files and folders the agent reads its logs from, whose
// volumes are watched beside the store's.
void CollectContext(const std::string& store, const std::string& machine, const std::vector<std::string>& logPaths);

// The day's context in the process's day cache, read from its day file at
// first use. Only under the collection's lock; the reference stays valid
// until the collection trims the day away.
ServerContext& ContextForDay(const std::string& contextFolder, const std::string& day);

// The volumes of the store, of every IIS site's log folder and of the log
// paths, each once.
std::vector<ContextDisk> CollectDiskSpace(const IisConfig* iis, const std::string& store,
                                          const std::vector<std::string>& logPaths);

// Forgets the day cache and every collector's state, as a new process would
// start; for tests.
void ResetContextCollectionForTesting();

}  // namespace tarv::net
