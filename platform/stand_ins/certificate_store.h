#pragma once

// The certificate stores' stand-in: PEM files in the machine's certificate
// folder (<program data>/certs) or the user's (<local app data>/certs); the
// store "MY" is that folder itself, another store its subfolder of that name.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/certificate.h"

namespace tarv::platform {

// The certificate of the store whose SHA-1 thumbprint (of its DER form) is
// `hash`. False when the store does not exist, its name is not a plain word,
// or no *.pem file of it holds that certificate.
bool FindStoreCertificate(const std::string& storeName, bool currentUser, const std::vector<uint8_t>& hash,
                          CertificateDetails& out);

}  // namespace tarv::platform
