#include <string>
#include <variant>

#include "report/document.h"
#include "report/document_severity.h"

namespace tarv {
namespace {

// The writer masks a text by the key written just before it, so client
// addresses and user names among the values are masked like everywhere else.
void WriteValue(JsonWriter& w, const AdviceValue& value) {
  w.Key(value.key);
  if (const uint64_t* count = std::get_if<uint64_t>(&value.value)) {
    w.UInt64(*count);
  } else if (const double* number = std::get_if<double>(&value.value)) {
    w.Double(*number, 6);
  } else {
    w.String(std::get<std::string>(value.value));
  }
}

}  // namespace

void WriteAdvice(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  w.Key("advice").BeginArray(false);
  for (const Advice& advice : ctx.advice) {
    w.BeginObject(true).KeyString("code", advice.code);
    w.KeyCString("severity", SeverityWord(static_cast<int32_t>(advice.severity)));
    w.KeyCString("chapter", advice.chapter).KeyCString("analysis", advice.analysis);
    w.Key("values").BeginObject(true);
    for (const AdviceValue& value : advice.values) WriteValue(w, value);
    w.EndObject();
    if (advice.wholeFile) w.KeyBool("wholeFile", true);
    if (advice.pciV4 != nullptr) {
      w.Key("pci").BeginObject(true).KeyCString("v4", advice.pciV4).KeyCString("v321", advice.pciV321);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace tarv
