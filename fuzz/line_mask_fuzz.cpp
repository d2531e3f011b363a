// Arbitrary lines through the masks of raw log lines. The first byte picks
// the masking option and a column set (or the column names that follow up to
// the first line feed); the rest is the line. A secret parameter and a card
// number planted in the line must not survive its masking.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "logs/lines/line_mask.h"
#include "logs/requests/recognition.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t Blanks(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += c == ' ';
  return n;
}

std::vector<std::string> Columns(uint8_t pick, std::string_view& rest) {
  switch (pick % 5) {
    case 0:
      return {};
    case 1:
      return {"date", "time", "c-ip", "cs-username", "cs-uri-stem", "cs-uri-query", "X-Forwarded-For"};
    case 2:
      return {"remote_addr", "ident", "remote_user", "time_local", "request", "status", "x-forwarded-for"};
    case 3:
      return {"remote_addr", "time_local", "request_uri", "args", "remote_user", "http_x_forwarded_for"};
    default:
      break;
  }
  std::vector<std::string> columns;
  size_t end = rest.find('\n');
  std::string_view names = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  while (!names.empty()) {
    size_t blank = names.find(' ');
    columns.emplace_back(names.substr(0, blank));
    if (blank == std::string_view::npos) break;
    names.remove_prefix(blank + 1);
  }
  return columns;
}

size_t Count(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A secret with escapes inside (nginx's \xHH, JSON's \u and \") and a mark at
// its end, the card number written in groups, each behind a separator that
// begins a parameter or a field.
struct Planted {
  std::string_view text;
  std::string_view mark;
};
constexpr Planted kPlanted[] = {
    {"&password=Qv\\xC3\\xA4\\\"Zk\\u00e4Wq9", "Wq9"},
    {";api%5Fkey=Rt\\\\Jh7Ux", "h7Ux"},
    {" 4111-1111-1111-1111 ", "4111-1111-1111-1111"},
};

// The line with text planted at a place the input picks.
std::string Plant(std::string_view line, size_t at, std::string_view text) {
  at = line.empty() ? 0 : at % (line.size() + 1);
  std::string planted(line.substr(0, at));
  planted += text;
  planted += line.substr(at);
  return planted;
}

bool IsJsonObjectLine(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && line[i] == '{';
}

bool HasTimeColumn(const std::vector<std::string>& columns) {
  for (const std::string& column : columns) {
    if (column == "time_local" || column == "time_iso8601") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool personal = (data[0] & 0x80) != 0;
  std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> columns = Columns(data[0], line);

  std::string masked = tarv::MaskLineFields(line, columns, personal);
  // No mask makes a value longer than a pseudonym ("user-" and six digits)
  // or the eight stars of a secret.
  Check(masked.size() <= 11 * line.size() + 11);
  if (!IsJsonObjectLine(line)) {
    if (columns.empty()) Check(tarv::FindCardNumber(masked).empty());
    // Blank-separated fields hold no blank, and no mask adds one.
    if (!columns.empty() && !HasTimeColumn(columns)) Check(Blanks(masked) == Blanks(line));
  }

  // Planted where the input picks; a mark may stand in the input already.
  for (size_t k = 0; k < std::size(kPlanted); ++k) {
    const Planted& p = kPlanted[k];
    const std::string planted = Plant(line, size > 2 ? data[size / 2] * 131u + k : k, p.text);
    const std::string plantedMasked = tarv::MaskLineFields(planted, columns, personal);
    Check(Count(plantedMasked, p.mark) <= Count(line, p.mark));
  }

  Check(tarv::FindCardNumber(tarv::MaskCardNumbers(line)).empty());
  Check(tarv::FindCardNumber(tarv::MaskQueryString(line)).empty());
  tarv::MaskAddressList(line);
  tarv::MaskJsonLine(line, personal);
  tarv::MaskNcsaLine(line, columns, personal);

  std::vector<std::string_view> tokens = tarv::SplitNcsaTokens(line);
  Check(!tokens.empty());
  size_t at = 0;
  for (std::string_view token : tokens) {
    size_t begin = static_cast<size_t>(token.data() - line.data());
    Check(begin >= at && begin <= at + 1 && begin + token.size() <= line.size());
    if (begin == at + 1) Check(line[at] == ' ');
    at = begin + token.size();
  }
  Check(at == line.size());
  return 0;
}
