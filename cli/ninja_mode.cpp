/*
 * Sets up, checks, uses and removes the connection to NinjaOne. RunNinjaMode loads the stored
 * settings, and the steps then build on each other in a fixed order: setup saves and goes on to
 * the check, the check goes on to the fields or the push if those were asked for too. Any step
 * that fails ends the run with 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/settings_modes.h"
#include "cluster/cluster.h"
#include "config/key_store.h"
#include "config/settings.h"
#include "core/json_writer.h"
#include "ninja/ninja_client.h"
#include "ninja/ninja_fields.h"
#include "ninja/ninja_push.h"
#include "platform/console.h"

namespace tarv {
namespace {

// Shared by --ninja-fields and --ninja-now, so that the printed figures and the pushed ones are
// built over the same span.
constexpr int32_t kHours = 24;

// Saves empty settings over the stored ones; nothing is sent to NinjaOne.
int RemoveConnection() {
  std::string error;
  if (!SaveNinjaSettings(NinjaSettings(), error)) {
    std::fprintf(stderr, "the NinjaOne connection could not be removed: %s\n", error.c_str());
    return 1;
  }
  std::printf("the NinjaOne connection is removed from %s\n", KeysPath().c_str());
  return 0;
}

void PrintFields(const std::vector<NinjaFields>& records) {
  JsonWriter writer{};
  writer.BeginObject(false).Key("machines").BeginArray(false);
  for (const NinjaFields& fields : records) {
    writer.BeginObject(false).KeyString("machine", fields.machine).KeyString("sites", fields.sites);
    WriteNinjaFigures(writer, fields);
    writer.EndObject();
  }
  writer.EndArray().EndObject();
  std::printf("%s\n", writer.TakeText().c_str());
}

// Succeeds when there is no error and all machines were updated: 4 of 5 gives 1, while 0 of 0
// gives 0. The lines gathered before an error are still printed, and flushed so that they come
// before the message.
int Push(const NinjaResult& result) {
  for (const NinjaLine& line : result.lines) std::printf("%s\n", line.text.c_str());
  if (!result.error.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "NinjaOne: %s\n", NetWordSentence(result.error).c_str());
    return 1;
  }
  std::printf("%u of %u machines updated in NinjaOne.\n", result.updated, result.machines);
  return result.updated == result.machines ? 0 : 1;
}

}  // namespace

int RunNinjaMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("the --ninja options stand on their own", "--ninja-setup");
  }
  if (auto refused = RefuseMissingStore(line.store)) return *refused;
  MigrateKeysFromRegistry();
  // Must come before the fields are built or pushed, as it sets the folder the machines' summaries
  // are looked for in.
  if (!line.store.empty()) net::SetClusterFolder(line.store);
  NinjaSettings settings;
  LoadNinjaSettings(settings);
  if (line.ninjaOff) return RemoveConnection();
  bool check = line.ninjaCheck;
  if (line.ninjaSetup) {
    if (line.ninjaUrl.empty() || line.ninjaClientId.empty() || line.ninjaClientSecret.empty()) {
      return ArgError("--ninja-setup needs --ninja-url, --ninja-client-id and --ninja-client-secret",
                      "--ninja-setup");
    }
    if (UrlHoldsUserInfo(line.ninjaUrl)) {
      return ArgError("the address of NinjaOne holds no user name or password; the client id and secret sign in",
                      "--ninja-url");
    }
    settings.baseUrl = line.ninjaUrl;
    settings.clientId = line.ninjaClientId;
    settings.clientSecret = line.ninjaClientSecret;
    // settings holds its own copy by now, so wiping the one in the command line does not harm the
    // save or the check below.
    platform::WipeBytes(line.ninjaClientSecret);
    // A negative interval means the option was not given; the interval loaded from the stored
    // settings is then kept.
    if (line.ninjaInterval >= 0) settings.intervalMinutes = line.ninjaInterval;
    std::string error;
    if (!SaveNinjaSettings(settings, error)) {
      std::fprintf(stderr, "the NinjaOne connection could not be saved: %s\n", error.c_str());
      return 1;
    }
    std::printf("saved in %s. Checking the connection...\n", KeysPath().c_str());
    // The settings are already saved here, so a failed check ends with 1 but leaves them stored.
    check = true;
  }
  if (check) {
    const std::string error = CheckNinjaConnection(settings);
    if (!error.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "NinjaOne: %s\n", NetWordSentence(error).c_str());
      return 1;
    }
    std::printf("NinjaOne answers, and the devices can be read.\n");
    if (!line.ninjaFields && !line.ninjaNow) return 0;
  }
  if (line.ninjaFields) {
    const std::vector<NinjaFields> records = BuildNinjaFields(kHours);
    PrintFields(records);
    if (records.empty()) {
      // Most often the folder read is not the one the server keeps. An
      // output that took nothing is said as such on the way out instead.
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
      std::fprintf(stderr, "no machine's summaries in %s%s\n", net::ClusterFolder().c_str(),
                   line.store.empty() ? "; give --store with the folder the server keeps them in" : "");
      return 1;
    }
    // With --ninja-now as well, the records just printed are the ones pushed; they are not built a
    // second time.
    if (!line.ninjaNow) return 0;
    return Push(PushNinjaFields(settings, records));
  }
  return Push(PushToNinja(settings, kHours));
}

}  // namespace tarv
