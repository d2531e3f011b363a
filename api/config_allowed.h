#pragma once

namespace tarv::net {

// Whether the request being answered on this thread may change the machine's
// configuration; the API handler sets it before every request is routed.
bool ConfigAllowed();
void SetConfigAllowed(bool allowed);

}  // namespace tarv::net
