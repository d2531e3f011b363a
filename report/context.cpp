#include "report/context.h"

namespace tarv {

ReportContext::ReportContext(const ReportInput& in, const ReportOptions& opts)
    : analysis(in.analysis), scan(in.scan), input(&in), options(&opts) {}

ReportContext::~ReportContext() = default;

bool FieldHasValues(const ReportContext& ctx, FieldId field) { return ctx.analysis->fieldCounts[field] > 0; }

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The host part of a referrer's host text, before it is lowered and loses
// its "www.": no user before it, no port after it.
std::string_view HostPart(std::string_view text) {
  size_t at = text.rfind('@');
  if (at != std::string_view::npos) text.remove_prefix(at + 1);
  if (!text.starts_with('[')) text = text.substr(0, text.find(':'));
  return text;
}

}  // namespace

std::string NormalizeHost(std::string_view text) {
  std::string host(HostPart(text));
  for (char& c : host) c = LowerAscii(c);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// NormalizeHost(text) compared in place: the report asks it of every step of
// the navigation, whose host would otherwise be copied each time.
bool IsOwnHost(const ReportContext& ctx, std::string_view text) {
  if (ctx.ownHosts.empty()) return false;
  std::string_view host = HostPart(text);
  auto sameLowered = [](std::string_view raw, std::string_view lowered) {
    if (raw.size() != lowered.size()) return false;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (LowerAscii(raw[i]) != lowered[i]) return false;
    }
    return true;
  };
  if (host.size() >= 4 && sameLowered(host.substr(0, 4), "www.")) host.remove_prefix(4);
  for (const std::string& own : ctx.ownHosts) {
    if (sameLowered(host, own)) return true;
  }
  return false;
}

}  // namespace tarv
