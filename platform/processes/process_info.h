#pragma once

// What the process holds right now, for checks that a server gives back what
// it took.

namespace tarv::platform {

// Open file descriptors of this process; -1 when unknown.
int OpenDescriptorCount();
// Threads of this process; -1 when unknown.
int ThreadCount();
// The most file descriptors this process may hold open (its soft limit);
// -1 when unknown or unlimited.
int DescriptorLimit();

}  // namespace tarv::platform
