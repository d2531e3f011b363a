/*
 * Sends each field record to the device named like its machine, one PATCH request per record. The
 * token and the device list are fetched once before the first record. From then on a failure
 * concerns one record only: it becomes that record's line and the loop goes on.
 */
#include "core/json_writer.h"
#include "core/text.h"
#include "ninja/ninja_push.h"

namespace tarv {
namespace {

constexpr char kNothingToSend[] = "this server has no summaries yet, so there is nothing to send";

// The start of the body is quoted after the error or status, cut to kNinjaReasonBodyBytes so that
// a long error page does not fill the line.
std::string Reason(const net::HttpResult& answer) {
  std::string reason = !answer.error.empty() ? answer.error : "answered " + std::to_string(answer.status);
  if (!answer.body.empty()) reason += " - " + answer.body.substr(0, kNinjaReasonBodyBytes);
  return reason;
}

}  // namespace

// Writes members only: the caller must have opened the object and must close it, as
// NinjaFieldsBody does.
void WriteNinjaFigures(JsonWriter& writer, const NinjaFields& fields) {
  writer.KeyString("tarvSummary", fields.summary)
      .Key("tarvRequests")
      .UInt64(fields.requests)
      .Key("tarvServerErrorPercent")
      .Double(fields.serverErrorPercent, 2)
      .Key("tarvP95Ms")
      .Int64(fields.p95Ms)
      .KeyString("tarvFindings", fields.findings);
}

std::string NinjaFieldsBody(const NinjaFields& fields) {
  JsonWriter writer{};
  writer.BeginObject(false);
  WriteNinjaFigures(writer, fields);
  writer.KeyString("tarvSites", fields.sites)
      .KeyString("tarvReport", fields.report)
      .EndObject();
  return writer.TakeText();
}

// The result points into the given list, so it holds only while that list lives unchanged.
const NinjaDevice* FindNinjaDevice(const std::vector<NinjaDevice>& devices, const std::string& machine) {
  for (const NinjaDevice& device : devices) {
    for (const std::string& name : device.names) {
      if (EqualsIgnoringAsciiCase(name, machine)) return &device;
    }
  }
  return nullptr;
}

NinjaResult PushToNinja(const NinjaSettings& settings, int32_t hours) {
  // The records are made only for a connection that can take them.
  return PushNinjaFields(
      settings, NinjaConnectionSetUp(settings) ? BuildNinjaFields(hours) : std::vector<NinjaFields>());
}

NinjaResult PushNinjaFields(const NinjaSettings& settings, const std::vector<NinjaFields>& records) {
  NinjaResult result;
  // Checked before the records, because PushToNinja passes an empty list when no connection is set
  // up, and that must not be reported as having nothing to send.
  if (!NinjaConnectionSetUp(settings)) {
    result.error = kNinjaNotSetUp;
    return result;
  }
  result.machines = static_cast<uint32_t>(records.size());
  if (records.empty()) {
    result.error = kNothingToSend;
    return result;
  }
  std::string token;
  std::vector<NinjaDevice> devices;
  if (!NinjaTokenAndDevices(settings, token, devices, result.error)) return result;
  const std::string base = TrimTrailingSlashes(settings.baseUrl);
  bool renewed = false;
  for (const NinjaFields& fields : records) {
    const NinjaDevice* device = FindNinjaDevice(devices, fields.machine);
    if (device == nullptr) {
      result.lines.push_back({fields.machine + ": no device with that name in NinjaOne", fields.machine});
      continue;
    }
    const std::string id = std::to_string(device->id);
    const std::string body = NinjaFieldsBody(fields);
    // Captures the token by reference, so a second call sends the renewed one.
    auto patch = [&] {
      return net::SendHttpRequest("PATCH", base + "/v2/device/" + id + "/custom-fields", &body, "application/json",
                                  NinjaHeaders(token), kNinjaRequestTimeoutMs, NinjaCertificateChecks());
    };
    net::HttpResult answer = patch();
    // A token refused on the way is renewed once a round.
    if (answer.status == 401 && !renewed) {
      // Set before the attempt, so a failed renewal is not repeated for the records that follow.
      renewed = true;
      std::string error;
      // If no new token is given, the first answer stays and its 401 is what the line reports.
      if (RenewNinjaToken(settings, token, error)) answer = patch();
    }
    if (answer.status == 200 || answer.status == 204) {
      ++result.updated;
      result.lines.push_back({fields.machine + ": device " + id + " updated", fields.machine, true});
    } else {
      result.lines.push_back({fields.machine + ": device " + id + " " + Reason(answer), fields.machine});
    }
  }
  return result;
}

}  // namespace tarv
