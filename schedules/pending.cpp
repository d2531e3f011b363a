/*
 * Answers that no reports can be written, whatever the configuration.
 */
#include "schedules/schedules.h"

namespace tarv::net {

bool CanWriteReports() { return false; }

}  // namespace tarv::net
