#pragma once

// Requests refused for their key, by address and minute of the clock: an
// address that keeps sending wrong keys is slowed for the rest of the
// minute, and the audit trail records the first refusal of each address
// and minute whole and, when more followed, one count of them all, so a
// client that guesses cannot fill the disk.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "compliance/audit.h"

namespace tarv::net {

class KeyRefusals {
 public:
  // Refusals of one address within a minute before the rest of it is slowed.
  static constexpr int kFreeTries = 20;

  // Seconds until the address's keys are checked again; 0 when they are now.
  int SlowedFor(const std::string& address, int64_t now);
  // Counts one refusal; true when it is the first refusal of an audited
  // action (`audited`) of its address in this minute, which is recorded
  // whole, false when it only goes into the count. The caller takes the
  // ended minutes first, so that none is lost.
  bool Count(const std::string& address, int64_t now, bool audited);
  // The counts of the minutes that ended before `now` (all of them with
  // `all`), as audit records "keysRefused" at the minute's start.
  std::vector<AuditEntry> TakeEnded(int64_t now, bool all);

 private:
  struct Minute {
    int64_t start = 0;
    int64_t refused = 0;
    bool recorded = false;  // an audited refusal was recorded whole
  };
  std::mutex lock_;
  std::map<std::string, Minute> minutes_;
};

// The process's counts, which the router keeps.
KeyRefusals& RefusedKeys();

}  // namespace tarv::net
