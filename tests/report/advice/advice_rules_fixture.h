#pragma once

// A report context over an empty analysis whose figures a test sets directly,
// and a one-line description of an advice to compare with.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/hash.h"
#include "report/advice/advice_rules.h"
#include "tests/report/context_fixture.h"

namespace tarv::test {

struct AdviceBuild {
  AdviceBuild() : input(MakeInput(records.analysis, scan)), ctx(input, options) {}

  static ReportInput MakeInput(const Analysis& a, const ScanStats& s) {
    ReportInput in;
    in.analysis = &a;
    in.scan = &s;
    return in;
  }

  Analysis& A() { return records.analysis; }

  // Finishes the analysis built from records and prepares the context from it.
  void Prepare() {
    records.Finished();
    PrepareReportContext(ctx);
  }

  // Runs every rule afresh; the advice of `code`, or null.
  const Advice* Run(std::string_view code) {
    ctx.advice.clear();
    ComputeAdvice(ctx);
    for (const Advice& advice : ctx.advice) {
      if (advice.code == code) return &advice;
    }
    return nullptr;
  }

  Records records;
  ScanStats scan;
  ReportInput input;
  ReportOptions options;
  ReportContext ctx;
};

// A table entry under a text key.
template <typename Payload>
Payload& Put(FlatTable<Payload>& table, std::string_view key) {
  return table.FindOrAdd(HashBytes(key), key);
}

inline std::string ValueText(const AdviceValue& v) {
  if (const auto* n = std::get_if<uint64_t>(&v.value)) return std::to_string(*n);
  if (const auto* t = std::get_if<std::string>(&v.value)) return "\"" + *t + "\"";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, std::get<double>(v.value)).ptr;
  std::string s(text, end);
  // A share always shows as one, so that 1.0 is told apart from the count 1.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// "chapter/analysis severity[*] key=value ...": '*' when the advice counts as
// something wrong, " pci=v4/v3.2.1" when it names requirements; texts quoted,
// shares with a decimal point. "none" for no advice.
inline std::string Describe(const Advice* a) {
  if (a == nullptr) return "none";
  static const char* const kWords[] = {"info", "warning", "critical"};
  std::string s =
      std::string(a->chapter) + "/" + a->analysis + " " + (a->severity < 3 ? kWords[a->severity] : "?");
  if (a->countsAsSomethingWrong) s += "*";
  if (a->pciV4 != nullptr) s += std::string(" pci=") + a->pciV4 + "/" + (a->pciV321 ? a->pciV321 : "null");
  for (const AdviceValue& v : a->values) s += " " + v.key + "=" + ValueText(v);
  return s;
}

// One case of a rule: what it sets, and the advice expected of the rule's
// code as Describe writes it.
struct AdviceCase {
  const char* name;
  std::function<void(AdviceBuild&)> set;
  std::string expected;
};

inline void CheckAdviceCases(const char* code, const std::vector<AdviceCase>& cases) {
  for (const AdviceCase& c : cases) {
    AdviceBuild b;
    c.set(b);
    EXPECT_EQ(Describe(b.Run(code)), c.expected) << c.name;
  }
}

}  // namespace tarv::test
