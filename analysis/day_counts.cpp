#include "analysis/day_counts.h"

#include <algorithm>

#include "analysis/summary_runs.h"

namespace tarv {
namespace {

bool Earlier(const DayCount& c, int32_t day) { return c.day < day; }

}  // namespace

// A day before the last: a line out of time order.
void DayCounts::Insert(int32_t day) {
  auto at = std::lower_bound(list.begin(), list.end(), day, Earlier);
  if (at == list.end() || at->day != day) list.insert(at, DayCount{day});
}

DayCount& DayCounts::Find(int32_t day) { return *std::lower_bound(list.begin(), list.end(), day, Earlier); }

void DayCounts::Merge(const DayCounts& part) {
  if (part.list.empty()) return;
  if (list.empty()) {
    list = part.list;
    return;
  }
  std::vector<DayCount> merged;
  merged.reserve(list.size() + part.list.size());
  auto a = list.cbegin();
  auto b = part.list.cbegin();
  while (a != list.end() || b != part.list.end()) {
    if (b == part.list.end() || (a != list.end() && a->day < b->day)) {
      merged.push_back(*a++);
    } else if (a == list.end() || b->day < a->day) {
      merged.push_back(*b++);
    } else {
      DayCount sum = *a++;
      sum.requests += b->requests;
      sum.clientErrors += b->clientErrors;
      sum.serverErrors += b->serverErrors;
      ++b;
      merged.push_back(sum);
    }
  }
  list = std::move(merged);
}

DayCount DayCounts::Sum(int32_t first, int32_t last) const {
  DayCount sum;
  for (const DayCount& c : list) {
    if (c.day < first || c.day > last) continue;
    sum.requests += c.requests;
    sum.clientErrors += c.clientErrors;
    sum.serverErrors += c.serverErrors;
  }
  return sum;
}

void DayCounts::Keep(int32_t first, int32_t last) {
  std::erase_if(list, [first, last](const DayCount& c) { return c.day < first || c.day > last; });
}

void AppendDayCounts(std::string& out, const DayCounts& counts, int32_t base) {
  using summary_runs::AppendVarint;
  const bool errors = std::any_of(counts.list.begin(), counts.list.end(),
                                  [](const DayCount& c) { return c.clientErrors != 0 || c.serverErrors != 0; });
  AppendVarint(out, uint64_t{counts.list.size()} << 1 | (errors ? 1 : 0));
  int64_t previous = base;
  for (const DayCount& c : counts.list) {
    AppendVarint(out, summary_runs::Zigzag(c.day - previous));
    previous = c.day;
    AppendVarint(out, c.requests);
    if (!errors) continue;
    AppendVarint(out, c.clientErrors);
    AppendVarint(out, c.serverErrors);
  }
}

void ReadDayCounts(ByteReader& in, DayCounts& counts, int32_t base) {
  using summary_runs::ReadVarint;
  const uint64_t code = ReadVarint(in);
  const uint64_t n = code >> 1;
  const bool errors = (code & 1) != 0;
  if (!in.CheckCount(n, errors ? 4 : 2)) return;
  DayCounts read;
  read.list.reserve(static_cast<size_t>(n));
  int64_t day = base;
  for (uint64_t i = 0; i < n; ++i) {
    const int64_t step = summary_runs::Unzigzag(ReadVarint(in));
    DayCount c;
    c.requests = ReadVarint(in);
    if (errors) {
      c.clientErrors = ReadVarint(in);
      c.serverErrors = ReadVarint(in);
    }
    // Steps are bounded before they are added, so a crafted one cannot wrap.
    const bool ordered = i == 0 || step > 0;
    if (in.failed() || !ordered || step < -kLastCountedDay || step > kLastCountedDay) break;
    day += step;
    if (day < 0 || day > kLastCountedDay || c.requests == 0 || c.clientErrors > c.requests ||
        c.serverErrors > c.requests - c.clientErrors) {
      break;
    }
    c.day = static_cast<int32_t>(day);
    read.list.push_back(c);
  }
  if (read.list.size() != n) {
    in.MarkFailed();
    return;
  }
  counts.Merge(read);
}

}  // namespace tarv
