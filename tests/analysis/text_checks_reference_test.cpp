// The record's text checks read sixteen bytes at a time before any exact
// check; here each is held against a plain byte-by-byte reading of the same
// rule, on crafted cases at every offset around the 8, 16, 32 and 64-byte
// steps and on generated texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/record_facts.h"
#include "core/text.h"
#include "logs/requests/recognition.h"
#include "tests/analysis/record_builder.h"

namespace tarv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Generated texts: each byte drawn from an alphabet.
class Texts {
 public:
  explicit Texts(std::string alphabet) : alphabet_(std::move(alphabet)) {}

  std::string Next(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet_[Draw(alphabet_.size())];
    return text;
  }

  size_t Draw(size_t n) {
    seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>((seed_ >> 33) % n);
  }

 private:
  std::string alphabet_;
  uint64_t seed_ = 0x2545F4914F6CDD1Du;
};

// The first card number read run by run: each whole run of digits in turn,
// judged on its own.
std::string_view ReferenceCard(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsDigit(text[end])) ++end;
    const std::string_view run = text.substr(i, end - i);
    if (run.size() >= kMinCardDigits && FindCardNumber(std::string(run)) == run) return run;
    i = end;
  }
  return {};
}

// Every card number starred but its first six and last four digits, cut to
// the room; the text as it is when it holds none.
std::string ReferenceMask(std::string_view text, size_t room) {
  if (ReferenceCard(text).empty()) return std::string(text);
  std::string out(text.substr(0, room));
  size_t from = 0;
  for (std::string_view card = ReferenceCard(text); !card.empty(); card = ReferenceCard(text.substr(from))) {
    const size_t at = static_cast<size_t>(card.data() - text.data());
    for (size_t i = at + 6; i + 4 < at + card.size() && i < out.size(); ++i) out[i] = '*';
    from = at + card.size();
  }
  return out;
}

void ExpectCardsAsReference(const std::string& text) {
  const std::string_view found = FindCardNumber(text);
  const std::string_view expected = ReferenceCard(text);
  EXPECT_EQ(found, expected) << text;
  if (!expected.empty()) {
    EXPECT_EQ(found.data(), expected.data()) << text;
  }
  char buffer[256];
  for (size_t room : {sizeof buffer, size_t{40}}) {
    if (text.size() > sizeof buffer) continue;
    EXPECT_EQ(MaskCardDigits(text, std::span<char>(buffer, room)), ReferenceMask(text, room)) << text;
  }
}

// Runs of 12, 13, 19 and 20 digits (a card number of 13 and one of 19 among
// them) at every offset of texts of every length up to 80, in letters or
// between other digit runs.
TEST(CardNumbers, RunsAtEveryOffsetAsTheReference) {
  const std::string runs[] = {"411111111111",         "4222222222222",    "4111111111111111111",
                              "41111111111111111111", "5555555555554444", "1234567890123"};
  for (const std::string& run : runs) {
    for (size_t length = run.size(); length <= 80; ++length) {
      for (size_t at = 0; at + run.size() <= length; ++at) {
        std::string text(length, 'x');
        text.replace(at, run.size(), run);
        ExpectCardsAsReference(text);
        // Digits next to the run make it longer.
        if (at > 0) text[at - 1] = '7';
        ExpectCardsAsReference(text);
        if (at + run.size() < length) text[at + run.size()] = '7';
        ExpectCardsAsReference(text);
      }
    }
  }
  ExpectCardsAsReference(std::string(300, '4'));
  ExpectCardsAsReference("");
}

// Texts of digits with a few separators, of every length up to 200: runs of
// every length fall at every place, card numbers among them.
TEST(CardNumbers, GeneratedTextsAsTheReference) {
  Texts texts("0123456789012345678941111111.x/");
  for (size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 30; ++round) ExpectCardsAsReference(texts.Next(length));
  }
  // Sixteen-digit runs of a valid Visa number, cut by a separator or not.
  for (int round = 0; round < 2000; ++round) {
    std::string text = texts.Next(texts.Draw(40));
    text += "4111111111111111";
    text += texts.Next(texts.Draw(90));
    ExpectCardsAsReference(text);
  }
}

// The gate of the attack search read byte by byte: a byte attacks use or ".."
// in either text, or "union" or "select" in the query in any case.
bool ReferenceGate(std::string_view path, std::string_view query) {
  const std::string_view signs = "$%'(;<>\\`|";
  for (std::string_view text : {path, query}) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (signs.find(text[i]) != std::string_view::npos) return true;
      if (i > 0 && text[i - 1] == '.' && text[i] == '.') return true;
    }
  }
  std::string lower(query);
  for (char& c : lower) c = LowerAscii(c);
  return lower.find("union") != std::string::npos || lower.find("select") != std::string::npos;
}

// "cmd.exe" holds no byte attacks use: it counts only where the gate opens.
TEST(AttackPattern, GateAsTheReference) {
  Texts texts("nioelcustNIOELCUST..$%'(;<>\\`|&=/+a \x80\xFF");
  for (size_t length = 0; length <= 150; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::string path = texts.Next(length);
      std::string query = texts.Next(texts.Draw(80));
      if (round % 2 == 0) {
        path.insert(texts.Draw(path.size() + 1), "cmd.exe");
      } else {
        query.insert(texts.Draw(query.size() + 1), "cmd.exe");
      }
      const bool gate = ReferenceGate(path, query);
      const uint32_t bits = FindAttackPattern(path, query);
      EXPECT_EQ((bits & kAttackCommand) != 0, gate) << path << "?" << query;
      EXPECT_EQ(bits != 0, gate) << path << "?" << query;
    }
  }
}

// A suspicious byte at the last or first place, or ".." across a 16 or 64-byte
// step, in texts just shorter and longer than the steps.
TEST(AttackPattern, SuspiciousBytesAtTheEdges) {
  for (size_t length = 2; length <= 130; ++length) {
    for (char sign : std::string_view("$%'(;<>\\`|")) {
      for (size_t at : {size_t{0}, length - 1}) {
        std::string text(length, 'a');
        text[at] = sign;
        EXPECT_EQ(FindAttackPattern(text + "/cmd.exe", ""), uint32_t{kAttackCommand}) << text;
        EXPECT_EQ(FindAttackPattern("/cmd.exe", text), uint32_t{kAttackCommand}) << text;
      }
    }
    for (size_t at = 0; at + 1 < length; ++at) {
      std::string text(length, 'a');
      text[at] = '.';
      text[at + 1] = '.';
      EXPECT_NE(FindAttackPattern("/cmd.exe", text) & kAttackCommand, 0u) << text;
      text[at + 1] = 'a';
      EXPECT_EQ(FindAttackPattern("/cmd.exe", text), 0u) << text;
    }
    for (std::string_view word : {"UNION", "sElEcT"}) {
      for (size_t at = 0; at + word.size() <= length; ++at) {
        std::string query(length, 'a');
        query.replace(at, word.size(), word);
        EXPECT_EQ(FindAttackPattern("/cmd.exe", query), uint32_t{kAttackCommand}) << query;
      }
    }
  }
}

ReferrerParts ReferenceSplit(std::string_view referer) {
  const size_t scheme = referer.find("://");
  if (scheme == std::string_view::npos) return {};
  const size_t hostStart = scheme + 3;
  size_t hostEnd = referer.find_first_of("/?#", hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = referer.size();
  if (hostEnd == hostStart) return {};
  size_t pathEnd = referer.find_first_of("?#", hostEnd);
  if (pathEnd == std::string_view::npos) pathEnd = referer.size();
  const std::string_view path = referer.substr(hostEnd, pathEnd - hostEnd);
  return {referer.substr(hostStart, hostEnd - hostStart), path.empty() ? std::string_view("/") : path};
}

TEST(SplitReferrer, AsTheReference) {
  Texts texts("://?#ab.://");
  for (size_t length = 0; length <= 90; ++length) {
    for (int round = 0; round < 60; ++round) {
      const std::string referer = texts.Next(length);
      const ReferrerParts parts = SplitReferrer(referer);
      const ReferrerParts expected = ReferenceSplit(referer);
      EXPECT_EQ(parts.host, expected.host) << referer;
      EXPECT_EQ(parts.path, expected.path) << referer;
    }
  }
}

// Query parameter names as read byte by byte: pieces between '&' and ';',
// the name up to the first '=', names of 1 to 64 bytes counted.
std::map<std::string, uint64_t> ReferenceNames(std::string_view query) {
  std::map<std::string, uint64_t> names;
  size_t start = 0;
  for (size_t i = 0; i <= query.size(); ++i) {
    if (i < query.size() && query[i] != '&' && query[i] != ';') continue;
    const std::string_view piece = query.substr(start, i - start);
    const std::string_view name = piece.substr(0, piece.find('='));
    if (!name.empty() && name.size() <= 64) ++names[std::string(name)];
    start = i + 1;
  }
  return names;
}

TEST(QueryParameters, PiecesAsTheReference) {
  Texts texts("ab=&;aab");
  for (size_t length = 0; length <= 200; length += 1 + length / 16) {
    for (int round = 0; round < 10; ++round) {
      const std::string query = texts.Next(length);
      Analysis a;
      test::RecordStore store;
      AddRecord(a, store.Make({.stem = "/a", .query = query}));
      std::map<std::string, uint64_t> names;
      for (const auto& entry : a.queryParameters) names[std::string(entry.key)] = entry.payload;
      EXPECT_EQ(names, ReferenceNames(query)) << query;
    }
  }
}

}  // namespace
}  // namespace tarv
