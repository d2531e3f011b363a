#pragma once

// Table keys as version 6 of the summary stores them. A key's hash is made
// again on reading from the key itself, except for links, whose hash was
// composed from parts of a key that may since have been cut. Endpoint days
// name their endpoint by the order in which the table first wrote its hash
// and their date as the days from the entry before; the node keys of the day
// records name a key an earlier day wrote by its order, so a server's name
// is written once per file. From version 7 on, a key that is the dotted text
// of an IPv4 address (a client, mostly) is written as its four bytes, and the
// orders of endpoint days count the endpoints table's entries first, so an
// endpoint's hash, which its key gives, is not written again.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/summary_layout.h"
#include "analysis/summary_runs.h"
#include "core/byte_reader.h"
#include "core/civil.h"
#include "core/hash.h"

namespace tarv::summary_keys {

using summary_layout::KeyRule;

// The code of a key in version 7: its length shifted left by one, or this
// mark followed by the four bytes of an IPv4 address written as text.
inline constexpr uint64_t kAddressKey = 1;

// Whether key is the dotted text of four bytes exactly as AddressText writes
// it (no leading zeros, no blanks); bytes gets them.
inline bool IsAddressText(std::string_view key, uint8_t bytes[4]) {
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= key.size() || key[at++] != '.')) return false;
    const size_t begin = at;
    uint32_t value = 0;
    while (at < key.size() && at - begin < 3 && key[at] >= '0' && key[at] <= '9') value = value * 10 + (key[at++] - '0');
    if (at == begin || value > 255 || (key[begin] == '0' && at - begin > 1)) return false;
    bytes[part] = static_cast<uint8_t>(value);
  }
  return at == key.size();
}

inline void AddressText(const uint8_t bytes[4], std::string& out) {
  out.clear();
  for (int part = 0; part < 4; ++part) {
    if (part > 0) out.push_back('.');
    out += std::to_string(bytes[part]);
  }
}

// The keys of one table, in the order written.
class KeyWriter {
 public:
  // named: the hashes that orders from 1 name before any the table writes.
  explicit KeyWriter(KeyRule rule, std::span<const uint64_t> named = {}) : rule_(rule) {
    for (uint64_t hash : named) endpoints_.try_emplace(hash, ++orders_);
  }

  void Append(std::string& out, uint64_t hash, std::string_view key) {
    if (rule_ == KeyRule::kEndpointDay) {
      AppendEndpointDay(out, key);
      return;
    }
    if (rule_ == KeyRule::kLink) AppendU64(out, hash);
    uint8_t address[4];
    if (rule_ == KeyRule::kText && IsAddressText(key, address)) {
      summary_runs::AppendVarint(out, kAddressKey);
      out.append(reinterpret_cast<const char*>(address), 4);
      return;
    }
    summary_runs::AppendVarint(out, uint64_t{key.size()} << 1);
    AppendBytes(out, key);
  }

 private:
  // Every key the analysis makes is 12 bytes; a shorter one is written as if
  // padded with zeros.
  void AppendEndpointDay(std::string& out, std::string_view stored) {
    char key[12] = {};
    std::copy_n(stored.data(), std::min(stored.size(), sizeof key), key);
    const uint64_t endpoint = summary_runs::LoadLittleEndian<uint64_t>(key);
    const auto [at, added] = endpoints_.try_emplace(endpoint, orders_ + 1);
    if (added) ++orders_;
    summary_runs::AppendVarint(out, added ? 0 : at->second);
    if (added) AppendU64(out, endpoint);
    const int64_t day = DaysFromDate(summary_runs::LoadLittleEndian<uint32_t>(key + 8));
    summary_runs::AppendVarint(out, summary_runs::Zigzag(day - previousDay_));
    previousDay_ = day;
  }

  KeyRule rule_;
  std::unordered_map<uint64_t, uint64_t, KeyedHashOfHash> endpoints_;  // endpoint hash: its order, from 1
  uint64_t orders_ = 0;  // the orders given, one to each hash named
  int64_t previousDay_ = 0;
};

// The day numbers a summary date may have: 1970-01-01 to 9999-12-31.
inline constexpr int64_t kLastSummaryDay = DaysFromCivil(9999, 12, 31);

// A date as the days from the one before, which must stay a summary date.
inline uint32_t ReadDayDate(ByteReader& reader, int64_t& previousDay) {
  const uint64_t code = summary_runs::ReadVarint(reader);
  const int64_t delta = summary_runs::Unzigzag(code);
  if (reader.failed() || delta < -previousDay || delta > kLastSummaryDay - previousDay) {
    reader.MarkFailed();
    return 0;
  }
  previousDay += delta;
  return CivilFromDays(previousDay);
}

inline void AppendDayDate(std::string& out, uint32_t date, int64_t& previousDay) {
  const int64_t day = DaysFromDate(date);
  summary_runs::AppendVarint(out, summary_runs::Zigzag(day - previousDay));
  previousDay = day;
}

// Reads the keys of one table as KeyWriter wrote them, with their hashes.
class KeyReader {
 public:
  // coded: keys as version 7 writes them, with their length shifted;
  // named: the hashes that orders from 1 name first.
  KeyReader(KeyRule rule, bool coded, std::vector<uint64_t> named = {})
      : rule_(rule), coded_(coded), endpoints_(std::move(named)) {}

  // False, with the reader failed, when the key cannot be read or cannot be
  // of this table.
  bool Read(ByteReader& reader, uint64_t& hash, std::string_view& key) {
    if (rule_ == KeyRule::kEndpointDay) return ReadEndpointDay(reader, hash, key);
    if (rule_ == KeyRule::kLink) hash = reader.U64();
    uint64_t length = summary_runs::ReadVarint(reader);
    if (coded_ && (length & 1) != 0) {
      const std::string_view bytes = reader.Bytes(4);
      if (length != kAddressKey || rule_ != KeyRule::kText || reader.failed()) {
        reader.MarkFailed();
        return false;
      }
      AddressText(reinterpret_cast<const uint8_t*>(bytes.data()), key_);
      key = key_;
      hash = HashBytes(key);
      return true;
    }
    if (coded_) length >>= 1;
    if (!reader.CheckCount(length, 1)) return false;
    key = reader.Bytes(length);
    if (reader.failed()) return false;
    switch (rule_) {
      case KeyRule::kText:
        hash = HashBytes(key);
        return true;
      case KeyRule::kPort:
        if (key.size() != 2) break;
        hash = Fmix64(uint64_t{summary_runs::LoadLittleEndian<uint16_t>(key.data())} + 1);
        return true;
      case KeyRule::kStatusCombo:
        if (key.size() != 8) break;
        hash = Fmix64(summary_runs::LoadLittleEndian<uint64_t>(key.data()));
        return true;
      case KeyRule::kLink:
      case KeyRule::kEndpointDay:
        return true;
    }
    reader.MarkFailed();
    return false;
  }

 private:
  bool ReadEndpointDay(ByteReader& reader, uint64_t& hash, std::string_view& key) {
    const uint64_t order = summary_runs::ReadVarint(reader);
    if (order == 0) endpoints_.push_back(reader.U64());
    if (reader.failed() || order > endpoints_.size()) {
      reader.MarkFailed();
      return false;
    }
    const uint64_t endpoint = order == 0 ? endpoints_.back() : endpoints_[order - 1];
    const uint32_t date = ReadDayDate(reader, previousDay_);
    if (reader.failed()) return false;
    key_.clear();
    AppendU64(key_, endpoint);
    AppendU32(key_, date);
    key = key_;
    hash = EndpointDayHash(date, endpoint);
    return true;
  }

  KeyRule rule_;
  bool coded_;
  std::vector<uint64_t> endpoints_;
  int64_t previousDay_ = 0;
  std::string key_;
};

// The node keys of all day records: a key is written once, then named by
// its order.
class NodeKeyWriter {
 public:
  void Append(std::string& out, std::string_view key) {
    const auto [at, added] = orders_.try_emplace(key, orders_.size() + 1);
    summary_runs::AppendVarint(out, added ? 0 : at->second);
    if (!added) return;
    summary_runs::AppendVarint(out, key.size());
    AppendBytes(out, key);
  }

 private:
  std::unordered_map<std::string_view, uint64_t, KeyedTextHash> orders_;
};

class NodeKeyReader {
 public:
  // The key and its hash; false, with the reader failed, when it cannot be
  // read or names no key written before.
  bool Read(ByteReader& reader, uint64_t& hash, std::string_view& key) {
    const uint64_t order = summary_runs::ReadVarint(reader);
    if (order == 0) {
      const uint64_t length = summary_runs::ReadVarint(reader);
      if (!reader.CheckCount(length, 1)) return false;
      keys_.push_back(reader.Bytes(length));
    }
    if (reader.failed() || order > keys_.size()) {
      reader.MarkFailed();
      return false;
    }
    key = order == 0 ? keys_.back() : keys_[order - 1];
    hash = HashBytes(key);
    return true;
  }

 private:
  std::vector<std::string_view> keys_;
};

}  // namespace tarv::summary_keys
