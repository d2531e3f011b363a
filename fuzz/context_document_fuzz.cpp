// Reads the input as a server context document and as rendered event XML.
// A document that parses must write out and parse again to the same record
// with 1440 entries in every minute array.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "context/context_document.h"
#include "context/event_xml.h"
#include "context/events.h"

namespace {

void CheckMinutes(const std::vector<int32_t>& minutes) {
  if (minutes.size() != tarv::net::kMinutesPerDay) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarv::net::ContextEvent event;
  tarv::net::ParseEventXml(text, event);
  tarv::XmlUnescape(text);

  tarv::net::ServerContext context;
  std::string machine;
  if (!tarv::net::ParseContextJson(text, context, machine)) return 0;
  CheckMinutes(context.cpuPermille);
  CheckMinutes(context.queue);
  CheckMinutes(context.rejected);
  const std::string written = tarv::net::WriteContextJson(machine, context);
  tarv::net::ServerContext again;
  std::string machineAgain;
  if (!tarv::net::ParseContextJson(written, again, machineAgain)) std::abort();
  if (tarv::net::WriteContextJson(machineAgain, again) != written) std::abort();
  return 0;
}
