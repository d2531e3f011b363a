#pragma once

// Deploy detection: a site's deploy files (web.config, appsettings*.json, the
// DLLs of bin) compared with the newest last-write time seen before for that
// site, a baseline kept in memory and in deploy-baseline.json of the context
// folder so that a restart does not report old deploys again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/collection.h"
#include "logs/iis/iis_config.h"

namespace tarv::net {

struct DeployFile {
  std::string relativePath;  // "bin\" before the names of the bin folder
  int64_t modified = 0;      // Unix seconds; 0 when the file system gives none
};

bool IsDeployFile(std::string_view relativePath);

// Appends the deploy files found directly in one folder.
void ScanDeployFiles(std::vector<DeployFile>& out, const std::string& folder, std::string_view prefix);

// Once per process: the baseline from its file, empty when that is missing or
// damaged.
void LoadDeployBaseline(const std::string& contextFolder);
void SaveDeployBaseline(const std::string& contextFolder);

// Nothing without an IIS configuration.
void DetectDeploys(const IisConfig* iis, const std::string& contextFolder, int64_t now, ChangedDays& changed);

// Forgets the baseline and that it was loaded; for tests.
void ResetDeployBaseline();

}  // namespace tarv::net
