#pragma once

// The HTTPS certificate bindings of HTTP.sys with their certificates' subject
// and expiry, and the IIS sites that use each binding.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/context_document.h"
#include "logs/iis/iis_config.h"

namespace tarv::net {

struct CertBinding {
  std::string binding;  // address:port (IPv6 in brackets) or host:port
  std::string host;     // of a host-name binding
  std::string address;  // of an address binding
  uint32_t port = 0;
  std::vector<uint8_t> hash;
  std::string storeName = "MY";
  bool currentUser = false;
};

// The bindings of TARV_TEST_CERT_BINDINGS when it is set and not empty, else
// those of the HTTP.sys stand-in: address bindings, then host-name bindings.
std::vector<CertBinding> ReadCertBindings();

// The bindings a TARV_TEST_CERT_BINDINGS value describes.
std::vector<CertBinding> ParseCertBindingsHook(std::string_view value);

// One entry per binding; the sites only when an IIS configuration is given.
std::vector<ContextCertificate> CollectCertificates(const IisConfig* iis);

}  // namespace tarv::net
