/*
 * Answers a refused key with status 401 in one of two forms, chosen by the Accept header: a JSON
 * error with the caller's detail, or an HTML page that leaves the detail out. For the page,
 * ReaderLanguage picks a language and TextsFor gives its sentences from a table that is built on
 * first use and then shared by all requests.
 */
#include "api/key_refused.h"

#include <array>
#include <string>

#include "core/html_escape.h"
#include "core/json.h"
#include "core/text.h"
#include "report/service/report_page.h"
#include "report/texts/english_texts.h"

namespace tarv::net {
namespace {

constexpr std::array<std::string_view, 5> kLanguages = {"en", "nl", "fr", "es", "pt"};
constexpr std::array<const char*, 3> kKeys = {"ui.keyRefused", "ui.keyRefusedWhy", "ui.keyRefusedDo"};

// The sentences of one language in the order of kKeys: the first is both title and heading, the
// other two are the paragraphs.
struct RefusalTexts {
  std::array<std::string, kKeys.size()> lines;
};

// The page's own sentences, read once per language: a flood of wrong keys
// costs no parse of the tables.
const RefusalTexts& TextsFor(std::string_view language) {
  // C++ runs this initializer once even when several threads arrive together, and the table is
  // const afterwards, so reading it takes no lock.
  static const std::array<RefusalTexts, kLanguages.size()> texts = [] {
    std::array<RefusalTexts, kLanguages.size()> all;
    JsonValue english;
    LoadEnglishTexts(english, BuiltInReportPage());
    for (size_t i = 0; i < kLanguages.size(); ++i) {
      JsonValue table;
      LoadTexts(table, BuiltInReportPage(), kLanguages[i]);
      for (size_t k = 0; k < kKeys.size(); ++k) {
        const JsonValue* own = table.Find(kKeys[k]);
        // A sentence the language lacks is taken from English, one by one, so a partly translated
        // table still fills the page.
        all[i].lines[k] = JsonValue::StringOr(own != nullptr ? own : english.Find(kKeys[k]));
      }
    }
    return all;
  }();
  for (size_t i = 0; i < kLanguages.size(); ++i) {
    if (kLanguages[i] == language) return texts[i];
  }
  return texts[0];
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool AcceptsHtml(const HttpRequest& request) {
  return ToLowerAscii(request.Header("accept")).find("text/html") != std::string::npos;
}

}  // namespace

// The order in the header decides, not the weights: "de, nl-BE;q=0.5, en" gives "nl", because "de"
// is no language of the page and "nl" comes before "en".
std::string_view ReaderLanguage(const HttpRequest& request) {
  const std::string header = ToLowerAscii(request.Header("accept-language"));
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string_view item = std::string_view(header).substr(start, end - start);
    start = end + 1;
    const size_t semicolon = item.find(';');
    std::string_view tag = Trim(item.substr(0, semicolon));
    const std::string_view weight = semicolon == std::string_view::npos ? "" : Trim(item.substr(semicolon + 1));
    // A weight of zero means not wanted. "q=0" and "q=0.000" are skipped, while "q=0.5" has a
    // digit above zero and counts.
    if (weight.starts_with("q=0") && weight.find_first_of("123456789") == std::string_view::npos) continue;
    tag = tag.substr(0, tag.find('-'));
    for (std::string_view language : kLanguages) {
      if (tag == language) return language;
    }
  }
  return kLanguages[0];
}

HttpResponse KeyRefusedResponse(const HttpRequest& request, std::string_view detail) {
  if (!AcceptsHtml(request)) return JsonErrorResponse(401, "badToken", std::string(detail));
  const std::string_view language = ReaderLanguage(request);
  const RefusalTexts& texts = TextsFor(language);
  HttpResponse response;
  response.status = 401;
  response.contentType = "text/html; charset=utf-8";
  response.body = "<!doctype html>\n<html lang=\"" + std::string(language) +
                  "\">\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
                  HtmlEscape(texts.lines[0]) + "</title>\n<h1>" + HtmlEscape(texts.lines[0]) + "</h1>\n<p>" +
                  HtmlEscape(texts.lines[1]) + "</p>\n<p>" + HtmlEscape(texts.lines[2]) + "</p>\n";
  return response;
}

}  // namespace tarv::net
