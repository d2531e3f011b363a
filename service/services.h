#pragma once

// The machine's services.

namespace tarv::net {

// This process may open the service manager to change services.
bool CanOpenServiceManager();

}  // namespace tarv::net
