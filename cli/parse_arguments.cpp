/*
 * Walks the argument list once, left to right, and fills the command line through the handlers of
 * the option table. Help and version are matched before the table, and a free argument is
 * considered only after it, so a word that is an option's name cannot become a search query.
 */
#include <algorithm>

#include "cli/options.h"
#include "config/registry.h"

namespace tarv {
namespace {

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : OptionTable()) {
    // Whole-name comparison means an option with "=value" attached is not found.
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool SearchAsked(const CommandLine& line) { return !line.searchPaths.empty() || line.searchOfSite; }

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& args, CommandLine& line) {
  ParseResult result;
  for (size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    if (std::find(std::begin(kHelpOptions), std::end(kHelpOptions), arg) != std::end(kHelpOptions)) {
      result.stop = ParseStop::Help;
      return result;
    }
    if (arg == kVersionOption) {
      result.stop = ParseStop::Version;
      return result;
    }
    if (const OptionSpec* spec = FindOption(arg)) {
      // The loop adds only one per round, so values a handler consumes are skipped through the
      // index handed to the cursor.
      ArgCursor cursor(index, args);
      if (auto problem = spec->handle(line, cursor, spec->name)) {
        result.stop = ParseStop::Refused;
        result.problem = std::move(*problem);
        return result;
      }
      continue;
    }
    // A free argument is the query of a search (a single leading "-" is a
    // negated term), once; anything else is a mistake.
    if (SearchAsked(line) && line.query.empty() && arg.rfind("--", 0) != 0) {
      // The search option has to come before its query: "-draft" after it lands here, while the
      // same word ahead of it is refused as unknown.
      line.query = arg;
      continue;
    }
    result.stop = ParseStop::Refused;
    result.problem = {"unknown argument", arg};
    return result;
  }
  return result;
}

net::SecretValue OptionSecretValue(std::string_view name) {
  const OptionSpec* spec = FindOption(name);
  return spec != nullptr ? spec->secret : net::SecretValue::None;
}

bool ReadMaskDefault() { return ReadRegDword("MaskSensitive", 0) != 0; }

}  // namespace tarv
