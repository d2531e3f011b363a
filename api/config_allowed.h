#pragma once

#include "core/json_writer.h"

namespace tarv::net {

// Whether the request being answered on this thread may change the machine's
// configuration; the API handler sets it before every request is routed.
bool ConfigAllowed();
void SetConfigAllowed(bool allowed);

// The members a configuration document opens with: "writable" (this request
// may change it and the settings can be written) and, when the request may
// not, "remoteLocked".
void WriteConfigAccess(JsonWriter& writer);

}  // namespace tarv::net
