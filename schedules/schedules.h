#pragma once

// Scheduled reports.

namespace tarv::net {

// The schedules file can be written (or created) by this process.
bool CanWriteReports();

}  // namespace tarv::net
