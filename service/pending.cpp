/*
 * Answers the administrator test with a fixed no, asking no manager.
 */
#include "service/services.h"

namespace tarv::net {

bool CanOpenServiceManager() { return false; }

}  // namespace tarv::net
