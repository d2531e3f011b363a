#pragma once

// The secret members of the key store are kept sealed with the machine key:
// AES-256-GCM under a 32-byte key in "machine.key" of the data folder (0600,
// made at the first seal), written as a marker and Base64 text. A member
// without the marker is a plain value and is taken as it stands.

#include <string>
#include <string_view>

#include "config/key_store.h"

namespace tarv {

// The marker that starts every sealed member.
inline constexpr std::string_view kSealedMarker = "tarv-sealed:";

std::string MachineKeyPath();

// Seals every non-empty secret member in place; the machine key is made when
// there is none. False with a sentence when no key can be had.
bool SealSecrets(KeyStore& store, std::string& error);

// Opens every sealed member in place. False with a sentence when one cannot
// be opened (another machine's key, a changed byte); plain members pass.
bool OpenSecrets(KeyStore& store, std::string& error);

// Records a sentence for TakeKeyStoreWarning.
void NoteKeyStoreWarning(const std::string& warning);

}  // namespace tarv
