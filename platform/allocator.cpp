/*
 * Setting M_MMAP_THRESHOLD explicitly also switches off glibc's own adjustment of it.
 */
#include "platform/allocator.h"

#include <malloc.h>

namespace tarv::platform {

void KeepLargeBlocksMapped() { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes)); }

}  // namespace tarv::platform
