#pragma once

namespace tarv::platform {

// Test hook: lets a test make one kind of system call fail, so that error paths
// can be shown without a broken disk.
enum class FaultPoint { Open, Read, Write, Sync, Rename, Random, Count };

// The call of that kind after `skip` successful ones fails with `error` (an
// errno value); later calls succeed again.
void InjectFault(FaultPoint point, int skip, int error);
// Disarms every fault and the predictable names below.
void ClearFaults();

// Test hook: until ClearFaults, the temporary files of atomic replacement are
// named "<target>.test<n>.tmp" with n counting from 0, so that a test can plant
// something where one will be created.
void UsePredictableTemporaryNames();

// Test hook: until ClearFaults, every name lookup first waits this long, as
// with a resolver that does not answer.
void DelayNameLookups(int millis);

// Test hook: until ClearFaults, every step of a server's TLS handshake first
// spends this long, as a costly key exchange does.
void DelayTlsHandshakes(int millis);

// Test hook: until ClearFaults, a socket send that went out waits this long
// before it returns, as a thread taken off its processor right after it does.
void DelaySends(int millis);

// Used by the platform layer: true (with the errno value) when this call is
// the one to fail.
bool TakeFault(FaultPoint point, int& error);
// Used by the platform layer: true, with the next number, while the names are
// predictable.
bool TakePredictableTemporaryName(unsigned& number);
// Used by the platform layer: the wait set by DelayNameLookups, else 0.
int NameLookupDelay();
// Used by the platform layer: the wait set by DelayTlsHandshakes, else 0.
int TlsHandshakeDelay();
// Used by the platform layer: the wait set by DelaySends, else 0.
int SendDelay();

}  // namespace tarv::platform
