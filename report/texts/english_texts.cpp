/*
 * Cuts one language's text table out of the report page and turns advice items into sentences with
 * it. LoadTexts parses the table, which must be loaded before rendering can find any text.
 * RenderAllAdvice copies a report and passes its advice items through RenderAdvice, which builds
 * text keys from an item's code. CountedText then picks the singular or plural form, and
 * FillTemplate puts the values in.
 */
#include "report/texts/english_texts.h"

#include <cstdio>
#include <cstdlib>

#include "report/report_lookup.h"

namespace tarv {

void LoadEnglishTexts(JsonValue& table, std::string_view page) { LoadTexts(table, page, "en"); }

void LoadTexts(JsonValue& table, std::string_view page, std::string_view language) {
  // Keeps page.size() - 3 below from wrapping round on a very short page.
  if (page.size() < 8) return;
  const size_t marker = page.find("T." + std::string(language) + " = {");
  if (marker == std::string_view::npos) return;
  const size_t open = page.find('{', marker);
  if (open > page.size() - 3) return;
  const size_t close = page.find("\n};", open);
  if (close == std::string_view::npos) return;
  std::string error;
  // The length takes in the newline and the closing brace but not the semicolon, which is not
  // JSON. The parse error stays local, so a caller can judge the result only by the table.
  ParseJson(page.substr(open, close + 2 - open), table, error, true);
}

std::string FormatValue(std::string_view key, const JsonValue& value) {
  if (value.kind == JsonKind::String) return value.text;
  if (value.kind != JsonKind::Number) return JsonToText(value);
  std::string lower(key);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Tested before the "ms" ending, on the lowercased key: 0.1234 under "errorShare" becomes
  // "12.34%".
  if (lower.find("share") != std::string::npos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", std::strtod(value.text.c_str(), nullptr) * 100.0);
    return text;
  }
  if (lower.size() >= 3 && lower.ends_with("ms")) return value.text + " ms";
  return value.text;
}

std::string FillTemplate(const JsonValue& table, std::string_view key, const JsonValue* parameters) {
  const JsonValue* text = table.Find(key);
  if (text == nullptr || text->kind != JsonKind::String) return "";
  std::string result = text->text;
  if (parameters == nullptr) return result;
  for (const JsonMember& member : parameters->members) {
    // The mere presence of a sibling member marks a capped value, whatever that sibling holds:
    // "rows" 500 beside "rowsCapped" shows as "> 500".
    const bool capped = parameters->Find(member.key + "Capped") != nullptr;
    const std::string replacement = (capped ? "> " : "") + FormatValue(member.key, member.value);
    const std::string placeholder = "{" + member.key + "}";
    // The search resumes behind the inserted text, so a value that contains its own placeholder
    // cannot loop forever.
    for (size_t at = result.find(placeholder); at != std::string::npos;
         at = result.find(placeholder, at + replacement.size())) {
      result.replace(at, placeholder.size(), replacement);
    }
  }
  return result;
}

namespace {

// A number shown as it stands is a count, the one kind of value that takes a
// plural form; shares and durations do not.
bool IsCount(std::string_view key, const JsonValue& value) {
  return value.kind == JsonKind::Number && FormatValue(key, value) == value.text;
}

std::string EnglishForm(const std::string& key, const JsonValue& count) {
  // Compared as a number, so "1.0" is singular too; 0 takes the plain key.
  return std::strtod(count.text.c_str(), nullptr) == 1.0 ? key + ".one" : key;
}

// An advice text with each of its counts in the form that count takes: a count
// with a phrase of its own ("<key>.<name>", its number as {n}) is put in as
// that phrase, and the text itself takes the form of its last count without
// one, so "{a} of {b} requests" follows {b}.
std::string CountedText(const JsonValue& table, const std::string& key, const JsonValue* values) {
  const JsonValue* text = table.Find(key);
  if (values == nullptr || text == nullptr || text->kind != JsonKind::String) return FillTemplate(table, key, values);
  JsonValue filled = *values;
  std::string formKey = key;
  const std::string& words = text->text;
  for (size_t open = words.find('{'); open != std::string::npos; open = words.find('{', open + 1)) {
    const size_t close = words.find('}', open);
    if (close == std::string::npos) break;
    const std::string name = words.substr(open + 1, close - open - 1);
    // Looked up in the untouched values, not in filled, so a placeholder that occurs twice still
    // finds its number after its phrase was put in.
    const JsonValue* count = values->Find(name);
    if (count == nullptr || !IsCount(name, *count)) continue;
    const std::string phrase = key + "." + name;
    if (table.Find(phrase) == nullptr) {
      // Overwritten by each later count without a phrase, so the last one decides: with a = 3 and
      // b = 1, "{a} of {b}" ends on the ".one" key.
      formKey = EnglishForm(key, *count);
      continue;
    }
    JsonValue number = JsonValue::Object();
    JsonObjectSet(number, "n", *count);
    // A phrase has no fallback to its plural, so a table with a phrase for a count needs its
    // ".one" form as well.
    JsonObjectSet(filled, name, JsonValue(FillTemplate(table, EnglishForm(phrase, *count), &number)));
  }
  return FillTemplate(table, table.Find(formKey) != nullptr ? formKey : key, &filled);
}

}  // namespace

JsonValue RenderAdvice(const JsonValue& table, const JsonValue& item) {
  JsonValue result = item;
  const JsonValue* code = item.Find("code");
  if (code == nullptr || code->kind != JsonKind::String) return result;
  const JsonValue* values = item.Find("values");
  for (const char* suffix : {"title", "body", "do"}) {
    std::string text = CountedText(table, "adv." + code->text + "." + suffix, values);
    if (suffix == std::string_view("title") && !text.empty() && IsTrueMember(item, "wholeFile")) {
      text += " (whole files)";
    }
    // With no text in the table, the copy keeps whatever the item already had under this name.
    if (!text.empty()) JsonObjectSet(result, suffix, JsonValue(std::move(text)));
  }
  return result;
}

JsonValue RenderAllAdvice(const JsonValue& table, const JsonValue& report) {
  JsonValue result = report;
  for (JsonMember& member : result.members) {
    if (member.key != "advice" || member.value.kind != JsonKind::Array) continue;
    for (JsonValue& element : member.value.items) element = RenderAdvice(table, element);
  }
  return result;
}

}  // namespace tarv
