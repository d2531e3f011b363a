#pragma once

// Which API requests the audit trail records, with which action words, and
// the caller described by the key it used (never the key itself).

#include <string>

#include "net/http_message.h"

namespace tarv::net {

// True when the request is audited; then `what`, `target` and `detail` are
// filled. The caller passes three empty strings.
bool AuditAction(const HttpRequest& request, std::string& what, std::string& target, std::string& detail);

// "no key required", "page", "server key", "agent <machine>" or "unknown key".
std::string DescribeCaller(const HttpRequest& request);

}  // namespace tarv::net
