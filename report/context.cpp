#include "report/context.h"

namespace tarv {

ReportContext::ReportContext(const ReportInput& in, const ReportOptions& opts)
    : analysis(in.analysis), scan(in.scan), input(&in), options(&opts) {}

ReportContext::~ReportContext() = default;

bool FieldHasValues(const ReportContext& ctx, FieldId field) { return ctx.analysis->fieldCounts[field] > 0; }

std::string NormalizeHost(std::string_view text) {
  size_t at = text.rfind('@');
  if (at != std::string_view::npos) text.remove_prefix(at + 1);
  if (!text.starts_with('[')) text = text.substr(0, text.find(':'));
  std::string host(text);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

bool IsOwnHost(const ReportContext& ctx, std::string_view text) {
  if (ctx.ownHosts.empty()) return false;
  std::string host = NormalizeHost(text);
  for (const std::string& own : ctx.ownHosts) {
    if (own == host) return true;
  }
  return false;
}

}  // namespace tarv
