#pragma once

// One finding of a report: what was found, how severe it is, where the
// evidence stands and the named values that fill its texts.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarv {

enum AdviceSeverity : uint32_t { kAdviceInfo = 0, kAdviceWarning = 1, kAdviceCritical = 2 };

// One named value: a count, a share or a text.
struct AdviceValue {
  std::string key;
  std::variant<uint64_t, double, std::string> value;
};

struct Advice {
  uint32_t severity = kAdviceInfo;
  std::string code;                 // "errors.serverErrorRate"
  const char* chapter = "";         // static text
  const char* analysis = "";        // static text
  std::vector<AdviceValue> values;  // in the rule's order
  const char* pciV4 = nullptr;      // PCI DSS v4.0 requirement, or null
  const char* pciV321 = nullptr;    // set exactly when pciV4 is
  bool countsAsSomethingWrong = false;
};

}  // namespace tarv
