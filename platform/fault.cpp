/*
 * Holds process-wide test switches in atomics, so a test can set them while other threads run the
 * code under test. Each fault point has a countdown that InjectFault starts and TakeFault steps
 * down, one step for each call. The delays are plain values that callers read and act on
 * themselves.
 */
#include "platform/fault.h"

#include <atomic>

namespace tarv::platform {
namespace {

struct Fault {
  std::atomic<int> remaining{-1};  // -1: armed off
  std::atomic<int> error{0};
};
Fault faults[static_cast<int>(FaultPoint::Count)];
std::atomic<bool> anyArmed{false};
std::atomic<int> nextTemporaryName{-1};  // -1: random names
std::atomic<int> nameLookupDelay{0};
std::atomic<int> tlsHandshakeDelay{0};
std::atomic<int> sendDelay{0};

}  // namespace

void InjectFault(FaultPoint point, int skip, int error) {
  Fault& f = faults[static_cast<int>(point)];
  // The error is stored before the countdown, so a thread that sees the new count also finds its
  // error.
  f.error.store(error);
  f.remaining.store(skip);
  anyArmed.store(true);
}

void ClearFaults() {
  for (Fault& f : faults) f.remaining.store(-1);
  anyArmed.store(false);
  nextTemporaryName.store(-1);
  nameLookupDelay.store(0);
  tlsHandshakeDelay.store(0);
  sendDelay.store(0);
}

void DelayNameLookups(int millis) { nameLookupDelay.store(millis); }

int NameLookupDelay() { return nameLookupDelay.load(); }

void DelayTlsHandshakes(int millis) { tlsHandshakeDelay.store(millis); }

int TlsHandshakeDelay() { return tlsHandshakeDelay.load(); }

void DelaySends(int millis) { sendDelay.store(millis); }

int SendDelay() { return sendDelay.load(); }

void UsePredictableTemporaryNames() { nextTemporaryName.store(0); }

bool TakePredictableTemporaryName(unsigned& number) {
  int next = nextTemporaryName.load();
  while (next >= 0) {
    // The exchange gives each number to one caller; on failure it reloads next, and the loop ends
    // if names were reset.
    if (nextTemporaryName.compare_exchange_weak(next, next + 1)) {
      number = static_cast<unsigned>(next);
      return true;
    }
  }
  return false;
}

bool TakeFault(FaultPoint point, int& error) {
  if (!anyArmed.load(std::memory_order_relaxed)) return false;
  Fault& f = faults[static_cast<int>(point)];
  int left = f.remaining.load();
  while (left >= 0) {
    if (f.remaining.compare_exchange_weak(left, left - 1)) {
      // With skip 2 the count goes 2, 1, 0: two calls pass, the third fails and leaves -1, which
      // disarms the point.
      if (left != 0) return false;
      error = f.error.load();
      return true;
    }
  }
  return false;
}

}  // namespace tarv::platform
