#pragma once

namespace tarv::platform {

// Test hook: lets a test make one kind of system call fail, so that error paths
// can be shown without a broken disk.
enum class FaultPoint { Open, Read, Write, Sync, Rename, Count };

// The call of that kind after `skip` successful ones fails with `error` (an
// errno value); later calls succeed again.
void InjectFault(FaultPoint point, int skip, int error);
void ClearFaults();

// Used by the platform layer: true (with the errno value) when this call is
// the one to fail.
bool TakeFault(FaultPoint point, int& error);

}  // namespace tarv::platform
