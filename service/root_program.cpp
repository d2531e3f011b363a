#include "platform/processes/root_only_path.h"
#include "service/service_manager.h"

namespace tarv::net {

bool ProgramSafeForRoot(std::vector<std::string>& command) {
  if (command.empty()) return false;
  std::string resolved;
  std::string offender;
  // The resolved path replaces the program only after the check passes; a refusal leaves the
  // command as it was.
  if (!platform::RootOnlyPath(command.front(), resolved, offender)) return false;
  command.front() = resolved;
  return true;
}

}  // namespace tarv::net
