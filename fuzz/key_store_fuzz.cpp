// Reads the input as keys.json. Whatever loads must write out as text that
// loads again and writes out the same way; sealed members are opened with a
// fixed key, which must refuse them without harm.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/key_store_text.h"
#include "config/secret_seal.h"
#include "platform/crypto/crypto.h"

namespace {

void TryToOpen(const std::string& value, std::string_view name) {
  if (value.rfind(tarv::kSealedMarker, 0) != 0) return;
  std::string sealed;
  std::string plain;
  if (!tarv::platform::Base64Decode(std::string_view(value).substr(tarv::kSealedMarker.size()), sealed)) return;
  const std::string key(tarv::platform::kAesKeyBytes, 'f');
  if (tarv::platform::OpenAes256Gcm(key, sealed, name, plain) && plain.size() + 28 != sealed.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarv::KeyStore store;
  if (!tarv::ParseKeyStoreText(text, store)) {
    if (!(store == tarv::KeyStore{})) std::abort();
    return 0;
  }
  TryToOpen(store.token, "token");
  TryToOpen(store.serverKey, "serverKey");
  for (const tarv::AgentKey& agent : store.agents) TryToOpen(agent.key, "key");
  for (const tarv::PairingCode& code : store.pairing) TryToOpen(code.code, "code");
  TryToOpen(store.ninja.clientSecret, "clientSecret");
  for (const tarv::SshPassword& entry : store.ssh) TryToOpen(entry.password, "password");

  const std::string written = tarv::KeyStoreText(store);
  tarv::KeyStore again;
  if (!tarv::ParseKeyStoreText(written, again)) std::abort();
  if (tarv::KeyStoreText(again) != written) std::abort();
  return 0;
}
