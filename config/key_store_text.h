#pragma once

// The text of keys.json. Secret members are read and written as they stand
// (sealed or plain); sealing is the key store's business.

#include <string>
#include <string_view>

#include "config/key_store.h"

namespace tarv {

// The file's bytes: pretty members, one compact object per array element, no
// final newline; `ninja` only with a baseUrl, `ssh` only when not empty.
std::string KeyStoreText(const KeyStore& store);

// Resets `store` to the empty store and fills it from strict JSON. The first
// member of each name counts; members of a wrong kind are skipped. False when
// the text is not JSON or its root is not an object.
bool ParseKeyStoreText(std::string_view text, KeyStore& store);

}  // namespace tarv
