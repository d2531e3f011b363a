/*
 * Keeps one counter per address, tied to the clock minute in which it began, in a map that one
 * mutex guards. A counter from an earlier minute no longer slows its address, but stays in the map
 * until Count restarts it or TakeEnded turns it into an audit entry and erases it.
 */
#include "api/key_refusals.h"

namespace tarv::net {
namespace {

constexpr int64_t kMinute = 60;

// Rounds down to the start of the minute: 130 becomes 120.
int64_t MinuteOf(int64_t now) { return now - now % kMinute; }

}  // namespace

int KeyRefusals::SlowedFor(const std::string& address, int64_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = minutes_.find(address);
  if (found == minutes_.end() || found->second.start != MinuteOf(now) || found->second.refused < kFreeTries)
    return 0;
  // With a minute that began at 120 and now at 130, 50 seconds remain.
  return static_cast<int>(found->second.start + kMinute - now);
}

bool KeyRefusals::Count(const std::string& address, int64_t now, bool audited) {
  std::lock_guard<std::mutex> hold(lock_);
  Minute& minute = minutes_[address];
  // This drops the old minute's count, which is why TakeEnded has to run first.
  if (minute.start != MinuteOf(now)) minute = Minute{MinuteOf(now), 0, false};
  ++minute.refused;
  if (!audited || minute.recorded) return false;
  minute.recorded = true;
  return true;
}

std::vector<AuditEntry> KeyRefusals::TakeEnded(int64_t now, bool all) {
  std::vector<AuditEntry> ended;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = minutes_.begin(); it != minutes_.end();) {
    if (!all && it->second.start == MinuteOf(now)) {
      ++it;
      continue;
    }
    // The first refused action was recorded whole; every refusal of the
    // minute is counted here, that one among them.
    if (it->second.refused > 1) {
      AuditEntry entry;
      entry.at = it->second.start;
      entry.peer = it->first;
      entry.who = "unknown key";
      entry.what = "keysRefused";
      entry.detail = std::to_string(it->second.refused) + " requests with a wrong key in this minute";
      entry.status = 401;
      ended.push_back(std::move(entry));
    }
    // Erasing returns the next element, so the loop must not advance the iterator itself.
    it = minutes_.erase(it);
  }
  return ended;
}

KeyRefusals& RefusedKeys() {
  static KeyRefusals refusals;
  return refusals;
}

}  // namespace tarv::net
