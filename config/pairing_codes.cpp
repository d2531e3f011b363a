/*
 * Keeps the pairing codes inside the key store. Creating and redeeming a code each run lock, load,
 * change and save as one step, while finding and listing read without the lock and change nothing
 * stored. A code found open may therefore be gone a moment later, and the result of
 * RedeemPairingCode is the one that decides.
 */
#include "config/pairing_codes.h"

#include "config/keys.h"
#include "config/registry.h"
#include "platform/clock.h"

namespace tarv {
namespace {

void DropExpired(std::vector<PairingCode>& codes, int64_t now) {
  // A code expiring at 1000 is already dropped when the clock reads 1000, matching the strict
  // comparison in OpenCodeNote.
  std::erase_if(codes, [&](const PairingCode& entry) { return entry.expires <= now; });
}

// Every entry is looked at, so with repeated codes the last open one gives
// the note.
bool OpenCodeNote(const KeyStore& store, const std::string& code, int64_t now, std::string& note) {
  bool matched = false;
  for (const PairingCode& entry : store.pairing) {
    if (SameSecret(entry.code, code) && entry.expires > now) {
      note = entry.note;
      matched = true;
    }
  }
  return matched;
}

}  // namespace

std::string CreatePairingCode(int minutes, const std::string& note, std::string& error) {
  KeyStoreLock lock;
  KeyStore store;
  // The lock comes before the load: a store read earlier could overwrite what another process
  // saved in between.
  if (!lock.LockFile(error) || !LoadKeyStoreForChange(store, error)) return {};
  std::string code = GenerateKey();
  if (code.empty()) {
    error = "no random number available";
    return {};
  }
  int64_t now = platform::NowUnix();
  DropExpired(store.pairing, now);
  // Widening `minutes` first keeps the product from overflowing an int; 10 minutes adds 600
  // seconds.
  store.pairing.push_back(PairingCode{code, now + int64_t{minutes} * 60, note});
  return SaveKeyStore(store, error) ? code : std::string();
}

bool FindPairingCode(const std::string& code, std::string& note) {
  KeyStore store;
  return !code.empty() && LoadKeyStore(store) && OpenCodeNote(store, code, platform::NowUnix(), note);
}

bool RedeemPairingCode(const std::string& code, std::string& note) {
  if (code.empty()) return false;
  KeyStoreLock lock;
  KeyStore store;
  std::string error;
  if (!lock.LockFile(error) || !LoadKeyStoreForChange(store, error)) return false;
  int64_t now = platform::NowUnix();
  if (!OpenCodeNote(store, code, now, note)) return false;
  // Removes every entry with this code, so that a repeated one cannot be redeemed a second time.
  std::erase_if(store.pairing, [&](const PairingCode& entry) { return entry.code == code; });
  DropExpired(store.pairing, now);
  return SaveKeyStore(store, error);
}

std::vector<PairingCode> ListPairingCodes() {
  KeyStore store;
  LoadKeyStore(store);
  // Trims the loaded copy; the stored list keeps its expired codes until a create or redeem saves.
  DropExpired(store.pairing, platform::NowUnix());
  return store.pairing;
}

}  // namespace tarv
