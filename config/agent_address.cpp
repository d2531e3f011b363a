#include "config/agent_address.h"

#include "core/host_port.h"
#include "core/text.h"

namespace tarv {

bool IsAgentAddress(std::string_view address) {
  HostPort parts;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    // Schemes are case-insensitive, as in every URL the program reads.
    if (StartsWithIgnoringAsciiCase(address, scheme)) {
      std::string_view rest = address.substr(scheme.size());
      while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
      // After a scheme an IPv6 literal needs its brackets, as in any URL.
      return SplitHostPort(rest, parts) && (!parts.ipv6 || rest.starts_with('['));
    }
  }
  return SplitHostPort(address, parts);
}

}  // namespace tarv
