/*
 * Gives the setup steps a callback that answers from QueryService and passes on just the installed
 * flag and state word.
 */
#include "service/registration.h"

#include "config/setup.h"
#include "service/services.h"

namespace tarv::net {

void RegisterServiceSteps() {
  SetServiceQuery([](const std::string& name, bool& installed, std::string& state) {
    const ServiceInfo info = QueryService(name);
    installed = info.installed;
    state = info.state;
  });
}

}  // namespace tarv::net
