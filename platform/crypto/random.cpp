/*
 * Draws bytes from the kernel with getrandom, asking again after a signal or a short read until
 * the buffer is full. A fault taken at FaultPoint::Random fails the call before anything is
 * written.
 */
#include "platform/crypto/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/fault.h"

namespace tarv::platform {

bool RandomBytes(void* out, size_t size) {
  int injected = 0;
  if (TakeFault(FaultPoint::Random, injected)) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::getrandom(bytes + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tarv::platform
