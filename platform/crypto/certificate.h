#pragma once

// Self-signed certificates kept as PEM texts: making one, reading what it
// says, and checking that a key belongs to it.

#include <cstdint>
#include <string>

namespace tarv::platform {

struct CertificateDetails {
  // SHA-1 of the DER form, 40 upper-case hex digits.
  std::string thumbprint;
  // The subject as "CN=<name>, O=<organization>" and its common name alone.
  std::string subject;
  std::string commonName;
  int64_t notBefore = 0;  // Unix seconds
  int64_t notAfter = 0;
};

// A new RSA key of `keyBits` bits and a certificate for it signed with itself
// (SHA-256), subject CN=<commonName>, O=<organization>, valid from `notBefore`
// for `days` days, without extensions.
bool CreateSelfSignedCertificate(const std::string& commonName, const std::string& organization, int keyBits,
                                 int64_t notBefore, int days, std::string& certificatePem, std::string& keyPem,
                                 std::string& error);

// What a PEM certificate says; false when the text holds none.
bool ReadCertificate(const std::string& certificatePem, CertificateDetails& details);

// True when the PEM key is the private key of the PEM certificate.
bool KeyMatchesCertificate(const std::string& certificatePem, const std::string& keyPem);

// The short name of this machine (the host name up to its first dot, at most
// 15 bytes, as older networks name machines); empty when it cannot be read.
std::string ShortMachineName();

}  // namespace tarv::platform
