// Arbitrary bytes through the report's classifiers: as an address, a user
// agent, a referrer host and a log file name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/classify/classify_address.h"
#include "report/classify/classify_referrer.h"
#include "report/classify/classify_user_agent.h"
#include "report/log_naming.h"

namespace {

// Gives the same input to four classifiers in turn and aborts as soon as an answer contradicts
// itself or a second way of reaching it. The address class is held against the bare address
// parser, the user agent against a plain search of the table, and the referrer and log naming
// against rules between their own fields.
void Check(bool ok) {
  if (!ok) std::abort();
}

bool Inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Compares address and length, not spelling, so a name cut from the input is not taken for a table
// row that happens to read the same.
bool IsTableName(std::string_view name) {
  for (const tarv::KnownUserAgent& row : tarv::UserAgentRows()) {
    if (row.name.data() == name.data() && row.name.size() == name.size()) return true;
  }
  return false;
}

// The first table row found by a plain search, without the pair filter.
const tarv::KnownUserAgent* PlainMatch(std::string_view input) {
  std::string lowered(input.substr(0, 512));
  // The folding has to agree with what ClassifyUserAgent matches on, or the two would pick
  // different rows. "Foo+Bar" is searched as "foo bar".
  for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c == '+' ? ' ' : c;
  for (const tarv::KnownUserAgent& row : tarv::UserAgentRows()) {
    // When several patterns occur, the earliest row wins, so the order of the table is part of the
    // result.
    if (lowered.find(row.pattern) != std::string::npos) return &row;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  uint8_t address[16];
  bool isV4 = false;
  bool parsed = tarv::ParseIpAddress(input, address, isV4);
  tarv::AddressClass address_class = tarv::ClassifyAddress(input);
  Check(parsed == (address_class.kind != tarv::AddressKind::Invalid));
  Check(!parsed || address_class.ipv6 == !isV4);
  if (parsed && isV4) {
    // An IPv4 address is held in its IPv6-mapped form: ten zero bytes, two of 0xFF, then the four
    // address bytes.
    for (int i = 0; i < 10; ++i) Check(address[i] == 0);
    Check(address[10] == 0xFF && address[11] == 0xFF);
  }

  tarv::UserAgentClass agent = tarv::ClassifyUserAgent(input);
  Check(agent.tooShort == (size < 12));
  Check(agent.name.empty() || Inside(agent.name, input) || IsTableName(agent.name));
  // The range test needs the bot kinds to stand together in the enum, from SearchBot to OtherBot.
  bool bot = agent.kind >= tarv::UserAgentKind::SearchBot && agent.kind <= tarv::UserAgentKind::OtherBot;
  Check(bot == (agent.device == tarv::DeviceKind::Bot));
  const tarv::KnownUserAgent* row = PlainMatch(input);
  if (row != nullptr) Check(agent.kind == row->kind && agent.name == row->name);
  if (row == nullptr) Check(!IsTableName(agent.name) || agent.name.empty());

  tarv::ReferrerClass referrer = tarv::ClassifyReferrer(input);
  Check((referrer.kind == tarv::ReferrerKind::Other) == referrer.name.empty());

  tarv::LogNaming naming = tarv::DetectLogNaming(input);
  Check(naming.pattern != nullptr && naming.rollover != nullptr && naming.encoding != nullptr);
  Check(naming.dateDigits <= 260);
  tarv::LogNaming spanned = tarv::WithFileSpan(naming, static_cast<uint32_t>(size));
  Check(spanned.dateDigits == naming.dateDigits);
  return 0;
}
