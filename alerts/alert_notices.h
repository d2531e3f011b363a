#pragma once

// The notices of the evaluations go out on a thread of their own, so that a
// receiver that hangs never holds up the cluster round. Each round gives the
// webhook calls a budget of time; what it leaves waits for the next round.

#include <cstddef>
#include <vector>

#include "alerts/alert_state.h"

namespace tarv::net {

// More waiting notices than this are not kept: the oldest are dropped.
inline constexpr size_t kMaxWaitingNotices = kMaxAlerts;

// Adds one round's notices behind those still waiting, sent with `options`,
// and starts the round's budget.
void QueueAlertNotices(std::vector<AlertNotice> notices, const AlertOptions& options);

// The notices not sent yet, the one being sent included.
size_t WaitingAlertNotices();

// What the webhook calls of one round may take together (10 seconds unless
// a test sets it).
void SetNoticeBudgetForTesting(double seconds);

}  // namespace tarv::net
