#include "api/config_allowed.h"

namespace tarv::net {

namespace {
thread_local bool configAllowed = false;
}  // namespace

bool ConfigAllowed() { return configAllowed; }

void SetConfigAllowed(bool allowed) { configAllowed = allowed; }

}  // namespace tarv::net
