#pragma once

// The notices of the evaluations go out on threads of their own, so that a
// receiver that hangs never holds up the cluster round. Each output has its
// own queue: the event log and syslog, which never wait on a peer's answer,
// go at once whatever a webhook does; critical notices go before the others.

#include <cstddef>
#include <vector>

#include "alerts/alert_state.h"

namespace tarv::net {

// More waiting notices than this are not kept by one output: the oldest
// that is not critical is dropped, and the drop is said on the console.
inline constexpr size_t kMaxWaitingNotices = kMaxAlerts;

// Adds one round's notices to the queue of each output `options` switches on.
void QueueAlertNotices(std::vector<AlertNotice> notices, const AlertOptions& options);

// The notices not sent yet by any output, those being sent included.
size_t WaitingAlertNotices();

}  // namespace tarv::net
