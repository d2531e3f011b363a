#pragma once

// The machine's own self-signed certificate: found again on every start,
// created when missing (one process at a time), renewed on request. Its SHA-1
// thumbprint is how peers of one installation recognise each other.

#include <cstdint>
#include <string>

namespace tarv::net {

struct CertificateInfo {
  bool present = false;
  std::string thumbprint;
  std::string subject;  // the common name, as the certificate is shown
  int64_t notBefore = 0;
  int64_t notAfter = 0;
};

// The certificate store folders, searched and filled in this order: the
// machine's, then the user's.
std::string MachineCertificateFolder();
std::string UserCertificateFolder();

// The certificate for TLS: the cached one, else one found or created, cached
// for the life of the process.
bool InitServerCertificate(std::string& thumbprint, std::string& error);
// Deletes the stored certificates and makes a new one in the store; a TLS
// role keeps serving the one it cached until it starts again.
bool RenewServerCertificate(std::string& thumbprint, std::string& error);
CertificateInfo ReadCertificateInfo();

// "2026-09-12T07:05:00Z"; 0 gives the start of 1970.
std::string FormatUtcTime(int64_t unixSeconds);

// Whole days until `notAfter`, truncated toward zero.
int64_t DaysLeft(int64_t notAfter, int64_t now);

// The certificate document of the settings screen (pretty JSON); `served`,
// the thumbprint a running TLS role serves, is named when it is not the
// stored one.
std::string CertificateDocument(const CertificateInfo& info, bool writable, const std::string& served = "");

}  // namespace tarv::net
