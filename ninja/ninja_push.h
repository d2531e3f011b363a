#pragma once

// Sending the field values to NinjaOne: once (PushToNinja) or on the
// server's timer (NinjaRound, a step of the cluster round).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/key_store.h"
#include "core/json_writer.h"
#include "ninja/ninja_client.h"
#include "ninja/ninja_fields.h"

namespace tarv {

inline constexpr size_t kNinjaReasonBodyBytes = 300;

// One record's outcome. Whether it was updated is kept beside the text: a
// refusal quotes NinjaOne's answer, which may itself say "updated".
struct NinjaLine {
  std::string text;
  std::string machine;
  bool updated = false;
};

struct NinjaResult {
  uint32_t machines = 0;         // field records made
  uint32_t updated = 0;          // devices whose fields NinjaOne accepted
  std::string error;             // the push could not start, or got no token or device list
  std::vector<NinjaLine> lines;  // one per record once the device list was read
};

NinjaResult PushToNinja(const NinjaSettings& settings, int32_t hours);
// The push of records already made.
NinjaResult PushNinjaFields(const NinjaSettings& settings, const std::vector<NinjaFields>& records);

// The five figure members, from "tarvSummary" to "tarvFindings", in their order.
void WriteNinjaFigures(JsonWriter& writer, const NinjaFields& fields);

// The PATCH body of one device's custom fields.
std::string NinjaFieldsBody(const NinjaFields& fields);

// The first device with a name equal to the machine's, ASCII case ignored.
const NinjaDevice* FindNinjaDevice(const std::vector<NinjaDevice>& devices, const std::string& machine);

// What a round remembers between its calls.
struct NinjaRoundState {
  int64_t lastPush = 0;  // Unix seconds; 0 until the first round with a connection
  std::string lastErrorPrinted;
  // The failure said last for each machine whose device is failing; a
  // machine leaves it when its device is updated again.
  std::map<std::string, std::string> failing;
};

// One timer step with the given state; NinjaRound uses the process's own.
void NinjaRoundStep(NinjaRoundState& state);
void NinjaRound();

}  // namespace tarv

namespace tarv::net {

// Makes NinjaRound a step of the cluster round.
void RegisterNinjaSteps();

}  // namespace tarv::net
