#pragma once

// The server's slower duties (due scheduled reports, NinjaOne, the daily
// review) run on a worker of their own, so that a NinjaOne or a report that
// takes minutes never holds the pulls and the alert rules of the rounds.
// One pass at a time: a round that finds the last pass still running asks
// for one more pass after it and says once on the console that the duties
// are late.

namespace tarv::net {

// Due reports, NinjaOne and the daily review, in this order; a step that
// fails never stops the others.
void DutyRound();

void StartDutyWorker();
// Asks for a pass; returns at once.
void WakeDutyWorker();
// Waits for the pass in progress, then ends the worker.
void StopDutyWorker();

}  // namespace tarv::net
