// Reads the input as NinjaOne's two answers: a token answer and a device
// list. A token read is never empty; every device kept has an id other than
// 0 and distinct, non-empty names without a dot.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ninja/ninja_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string token, error;
  int64_t expiresIn = 0;
  if (tarv::ReadNinjaTokenAnswer(text, token, expiresIn, error) == token.empty()) std::abort();
  std::vector<tarv::NinjaDevice> devices;
  if (!tarv::ReadNinjaDeviceList(text, devices, error) && !devices.empty()) std::abort();
  for (const tarv::NinjaDevice& device : devices) {
    if (device.id == 0 || device.names.empty()) std::abort();
    for (size_t i = 0; i < device.names.size(); ++i) {
      if (device.names[i].empty() || device.names[i].find('.') != std::string::npos) std::abort();
      for (size_t j = 0; j < i; ++j) {
        if (device.names[i] == device.names[j]) std::abort();
      }
    }
  }
  return 0;
}
