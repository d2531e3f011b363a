// Raw log lines and file paths from outside: splitting a line into its field
// values under each kind of format, naming a file, and writing a search answer
// must stay inside the line and never fail.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scan/search_result.h"
#include "scan/stored_lines.h"

namespace {

void CheckInside(std::string_view line, const std::vector<std::string_view>& values) {
  for (std::string_view v : values) {
    if (v.data() < line.data() || v.data() + v.size() > line.data() + line.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> none;
  static const std::vector<std::string> w3c = {"date",        "time",        "c-ip",
                                               "cs-username", "cs-uri-stem", "cs-uri-query"};
  static const std::vector<std::string> access = {"remote_addr", "ident",  "remote_user",    "time_local",
                                                  "request",     "status", "body_bytes_sent"};
  for (const std::vector<std::string>* columns : {&none, &w3c, &access}) {
    CheckInside(line, tarv::SplitLine(line, *columns));
  }
  (void)tarv::HasNcsaTime(line);

  tarv::SourceSet set;
  set.files.emplace_back().path = std::string(line);
  (void)tarv::DisplayFileName(&set, 0);
  set.files.emplace_back().path = "/logs/u_ex1.log";
  (void)tarv::DisplayFileName(&set, 0);

  tarv::SearchHit hit;
  hit.text = std::string(line);
  hit.columns = std::make_shared<const std::vector<std::string>>(access);
  (void)tarv::WriteSearchResult(line, 2, 0, {hit});
  return 0;
}
