/*
 * Keeps a self-signed certificate and its key as two PEM files in a store folder and hands them to
 * the TLS code. A lookup tries the machine's folder, then the user's, and accepts a pair only if
 * its dates cover the present and the key fits. When neither folder has one, creation goes through
 * the same folders in the same order until one can be written. InitServerCertificate copies the
 * result into the shared TlsState under its mutex, while renewal and the settings document work on
 * the files alone.
 */
#include "net/server_certificate.h"

#include "core/json_writer.h"
#include "core/text.h"
#include "net/tls_state.h"
#include "platform/clock.h"
#include "platform/crypto/certificate.h"
#include "platform/env.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"

namespace tarv::net {
namespace {

constexpr int kKeyBits = 2048;
constexpr int kValidDays = 1825;
constexpr int kLockWaitMillis = 30000;

struct StoredCertificate {
  std::string certificatePem;
  std::string keyPem;
  platform::CertificateDetails details;
};

std::string CertificateFile(const std::string& folder) { return folder + "/Tarv.pem"; }
std::string KeyFile(const std::string& folder) { return folder + "/Tarv.key"; }

// A read that returns fewer bytes than the size taken beforehand counts as failure. By then
// `bytes` has already been resized, so its content means something only when the result is true.
bool ReadWhole(const std::string& path, std::string& bytes) {
  platform::InputFile file;
  uint64_t size = 0;
  // Certificates and keys are a few kilobytes; anything far larger is not one.
  if (!file.Open(path) || !file.Size(size) || size > 1048576) return false;
  bytes.resize(size);
  int64_t read = file.ReadAt(0, bytes.data(), bytes.size());
  return read == static_cast<int64_t>(size);
}

// The store's certificate when it is valid now and its key belongs to it.
bool FindServerCertificate(const std::string& folder, StoredCertificate& found) {
  // Filled apart from `found`, which stays untouched on failure, so FindInStores can pass the same
  // object on to the second store.
  StoredCertificate candidate;
  if (!ReadWhole(CertificateFile(folder), candidate.certificatePem) ||
      !platform::ReadCertificate(candidate.certificatePem, candidate.details)) {
    return false;
  }
  int64_t now = platform::NowUnix();
  if (now < candidate.details.notBefore || now > candidate.details.notAfter) return false;
  if (!ReadWhole(KeyFile(folder), candidate.keyPem) ||
      !platform::KeyMatchesCertificate(candidate.certificatePem, candidate.keyPem)) {
    return false;
  }
  found = std::move(candidate);
  return true;
}

bool FindInStores(StoredCertificate& found) {
  return FindServerCertificate(MachineCertificateFolder(), found) ||
         FindServerCertificate(UserCertificateFolder(), found);
}

// Creates the folder and any missing parents.
bool MakeFolders(const std::string& folder, std::string& error) {
  // The search starts at 1 to skip the leading slash. For "/a/b/certs" the parts are "/a", "/a/b"
  // and, once no slash is left, the whole path.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    std::string word;
    if (!platform::MakeDirectory(part, &word) && word != "exists") {
      error = word;
      return false;
    }
    // Tested after the directory is made, so that the last part is created too, and before the
    // step computes slash + 1 from npos.
    if (slash == std::string::npos) return true;
  }
}

// Makes a certificate in one store; the key is written before the
// certificate, so a reader never pairs the new certificate with an old key.
bool CreateInStore(const std::string& folder, StoredCertificate& created, std::string& error) {
  std::string word;
  std::string name = platform::ShortMachineName();
  if (name.empty()) name = "localhost";
  StoredCertificate fresh;
  if (!platform::CreateSelfSignedCertificate(name, "Tarv", kKeyBits, platform::NowUnix(), kValidDays,
                                             fresh.certificatePem, fresh.keyPem, error)) {
    return false;
  }
  // The key is readable by its owner alone, the certificate by everyone. If the second write
  // fails, the new key may lie beside an older certificate; KeyMatchesCertificate then rejects
  // that pair in the next lookup.
  if (!platform::ReplaceFileAtomically(KeyFile(folder), fresh.keyPem, &word, 0600) ||
      !platform::ReplaceFileAtomically(CertificateFile(folder), fresh.certificatePem, &word, 0644)) {
    error = "cannot store the certificate (" + word + ")";
    return false;
  }
  platform::ReadCertificate(fresh.certificatePem, fresh.details);
  created = std::move(fresh);
  return true;
}

// A store that fails only moves the loop on to the next one, so `error` may hold the first store's
// failure although the second succeeded. The return value alone tells the outcome.
bool GetOrCreateCertificate(StoredCertificate& result, std::string& error) {
  if (FindInStores(result)) return true;
  for (const std::string& folder : {MachineCertificateFolder(), UserCertificateFolder()}) {
    std::string word;
    if (!MakeFolders(folder, word)) continue;
    // Serialises creation between processes; a lock that cannot be had does
    // not stop the creation.
    platform::FileLock lock;
    lock.AcquireWithin(folder + "/Tarv.lock", kLockWaitMillis, 0600);
    // Searched again because another process may have stored a certificate while this one waited
    // for the lock; creating a second would replace it.
    if (FindInStores(result)) return true;
    if (CreateInStore(folder, result, error)) return true;
  }
  if (error.empty()) error = "no certificate store could be opened";
  return false;
}

}  // namespace

std::string MachineCertificateFolder() { return platform::ProgramDataFolder() + "/certs"; }

std::string UserCertificateFolder() { return platform::LocalAppDataFolder() + "/certs"; }

bool InitServerCertificate(std::string& thumbprint, std::string& error) {
  TlsState& state = GlobalTlsState();
  // Held through the creation as well, so threads that arrive together wait and then share one
  // cached certificate. A failure is not cached, and the next call tries again.
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.certificateCached) {
    StoredCertificate found;
    if (!GetOrCreateCertificate(found, error)) return false;
    state.certificatePem = std::move(found.certificatePem);
    state.keyPem = std::move(found.keyPem);
    state.thumbprint = found.details.thumbprint;
    state.certificateCached = true;
  }
  thumbprint = state.thumbprint;
  return true;
}

bool RenewServerCertificate(std::string& thumbprint, std::string& error) {
  thumbprint.clear();
  error.clear();
  // Both stores are emptied before anything is made, since GetOrCreateCertificate would otherwise
  // return the valid pair left in the other one. Pairs that fail the lookup, such as expired ones,
  // are not deleted here.
  for (const std::string& folder : {MachineCertificateFolder(), UserCertificateFolder()}) {
    StoredCertificate found;
    if (FindServerCertificate(folder, found)) {
      platform::RemoveFile(CertificateFile(folder));
      platform::RemoveFile(KeyFile(folder));
    }
  }
  StoredCertificate made;
  if (!GetOrCreateCertificate(made, error)) return false;
  thumbprint = made.details.thumbprint;
  return true;
}

CertificateInfo ReadCertificateInfo() {
  CertificateInfo info;
  StoredCertificate found;
  // An expired certificate, or one whose key does not fit, is reported as not present, with the
  // other fields at their defaults.
  if (!FindInStores(found)) return info;
  info.present = true;
  info.thumbprint = found.details.thumbprint;
  info.subject = found.details.commonName;
  info.notBefore = found.details.notBefore;
  info.notAfter = found.details.notAfter;
  return info;
}

std::string FormatUtcTime(int64_t unixSeconds) {
  return unixSeconds == 0 ? std::string("1970-01-01T00:00:00Z") : FormatUtcIso(unixSeconds);
}

// With 86399 seconds left the result is 0, with 172800 it is 2. A certificate that expired 90000
// seconds ago gives -1, but one that expired an hour ago still gives 0.
int64_t DaysLeft(int64_t notAfter, int64_t now) { return (notAfter - now) / 86400; }

std::string CertificateDocument(const CertificateInfo& info, bool writable, const std::string& served) {
  JsonWriter w;
  w.BeginObject(false);
  w.KeyBool("present", info.present).KeyBool("writable", writable);
  if (info.present) {
    w.KeyString("thumbprint", info.thumbprint).KeyString("subject", info.subject);
    if (info.notBefore != 0) w.KeyString("from", FormatUtcTime(info.notBefore));
    if (info.notAfter != 0) {
      w.KeyString("until", FormatUtcTime(info.notAfter));
      w.Key("daysLeft").Int64(DaysLeft(info.notAfter, platform::NowUnix()));
    }
  }
  // Outside the `present` block, so a certificate still being served is named even when no stored
  // one is found.
  if (!served.empty() && served != info.thumbprint) w.KeyString("served", served);
  w.EndObject();
  return w.TakeText();
}

}  // namespace tarv::net
