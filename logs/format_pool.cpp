/*
 * Lets equal line formats share one immutable object. Intern hashes a format with FormatKey, Find
 * compares it member by member with the pooled ones under that key, and an entry is added when
 * none is identical. A member added to LineFormat belongs in IdenticalFormat too, or formats that
 * differ only there would be merged.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/hash.h"
#include "logs/scan.h"

namespace tarv {
namespace {

// A null name and an empty one count as the same, in the comparison and in the key.
const char* NameOf(const LineFormat& format) { return format.name != nullptr ? format.name : ""; }

// Every member counts: a shared copy stands for each section it serves, in
// the report and in summary files alike.
bool IdenticalFormat(const LineFormat& a, const LineFormat& b) {
  auto sameStep = [](const FormatStep& x, const FormatStep& y) {
    return x.field == y.field && x.literal == y.literal;
  };
  return a.schemaId == b.schemaId && a.lastColumn == b.lastColumn && a.valid == b.valid && a.ncsa == b.ncsa &&
         a.vhostFirst == b.vhostFirst && a.combined == b.combined && a.trailingTime == b.trailingTime &&
         a.json == b.json && a.custom == b.custom && a.apacheFormat == b.apacheFormat &&
         std::equal(std::begin(a.columnField), std::end(a.columnField), std::begin(b.columnField)) &&
         std::equal(std::begin(a.fieldColumn), std::end(a.fieldColumn), std::begin(b.fieldColumn)) &&
         a.columnNames == b.columnNames &&
         std::equal(a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end(), sameStep) &&
         std::strcmp(NameOf(a), NameOf(b)) == 0;
}

// Formats read from a summary may share a schema id and differ elsewhere, so
// the key covers every member.
uint64_t FormatKey(const LineFormat& format) {
  // The array comes by reference, so sizeof gives its full byte length; a decayed pointer would
  // hash only the first few bytes.
  auto bytesOf = [](const auto& array) {
    return std::string_view(reinterpret_cast<const char*>(array), sizeof array);
  };
  const uint8_t flags[] = {format.valid,        format.ncsa, format.vhostFirst, format.combined,
                           format.trailingTime, format.json, format.custom, format.apacheFormat};
  uint64_t key = Fmix64(format.schemaId ^ HashBytes(bytesOf(format.columnField)));
  key = Fmix64(key ^ HashBytes(bytesOf(format.fieldColumn)) ^ HashBytes(bytesOf(flags)));
  key = Fmix64(key ^ static_cast<uint32_t>(format.lastColumn) ^ HashBytes(NameOf(format)));
  // Each round mixes in the key so far, so the same names in another order give another key.
  for (const std::string& name : format.columnNames) key = Fmix64(key ^ HashBytes(name));
  for (const FormatStep& step : format.steps) {
    key = Fmix64(key ^ HashBytes(step.literal) ^ static_cast<uint32_t>(step.field));
  }
  return key;
}

}  // namespace

// Default handles all share one empty format, so format_ is never null after construction.
SharedFormat::SharedFormat() {
  static const std::shared_ptr<const LineFormat> kEmpty = std::make_shared<const LineFormat>();
  format_ = kEmpty;
}

SharedFormat::SharedFormat(LineFormat format)
    : format_(std::make_shared<const LineFormat>(std::move(format))) {}

const SharedFormat* FormatPool::Find(uint64_t key, const LineFormat& format) const {
  auto [first, last] = formats_.equal_range(key);
  // Different formats can collide on one key and are kept side by side, so a key match alone
  // proves nothing.
  for (auto it = first; it != last; ++it) {
    if (IdenticalFormat(*it->second, format)) return &it->second;
  }
  return nullptr;
}

SharedFormat FormatPool::Intern(const LineFormat& format) {
  const uint64_t key = FormatKey(format);
  if (const SharedFormat* pooled = Find(key, format)) return *pooled;
  return formats_.emplace(key, SharedFormat(format))->second;
}

// On a miss the pool keeps the caller's handle itself, without building a second LineFormat.
SharedFormat FormatPool::Intern(const SharedFormat& format) {
  const uint64_t key = FormatKey(*format);
  if (const SharedFormat* pooled = Find(key, *format)) return *pooled;
  return formats_.emplace(key, format)->second;
}

}  // namespace tarv
