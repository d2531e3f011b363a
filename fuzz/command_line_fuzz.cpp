// Splits the input at newlines into program arguments and parses them: no
// command line may take the parser outside its arguments, whatever values
// and look-aheads it combines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!in.empty() && args.size() < 64) {
    size_t end = in.find('\n');
    if (end == std::string_view::npos) end = in.size();
    args.emplace_back(in.substr(0, end));
    in.remove_prefix(end < in.size() ? end + 1 : end);
  }
  tarv::CommandLine line;
  tarv::ParseResult result = tarv::ParseArguments(args, line);
  if (result.stop == tarv::ParseStop::Refused && result.problem.message.empty()) __builtin_trap();
  return 0;
}
