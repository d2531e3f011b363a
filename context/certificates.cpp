/*
 * Lists the HTTPS certificate bindings and joins each with two other sources: the certificate
 * store, for subject and expiry, and the IIS configuration, for the sites served through it.
 * CollectCertificates drives this; it takes the bindings from ReadCertBindings, which reads them
 * either from an environment variable or from the platform, and both ways end in the same
 * CertBinding form. Nothing is kept between calls.
 */
#include "context/certificates.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/text.h"
#include "platform/env.h"
#include "platform/stand_ins/certificate_store.h"
#include "platform/stand_ins/http_sys.h"

namespace tarv::net {
namespace {

// A signed decimal number read up to its first non-digit; 0 without digits.
int64_t LeadingNumber(std::string_view text) {
  int64_t value = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) text.remove_prefix(1);
  for (char c : text) {
    // The size test comes before the multiplication, so the value stays near 10^13 at most and
    // cannot overflow; further digits are dropped.
    if (c < '0' || c > '9' || value > 1000000000000LL) break;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

uint8_t LeadingHexByte(std::string_view pair) {
  uint8_t value = 0;
  // On a pair without a leading hex digit `from_chars` leaves the value alone, so the result is 0.
  std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
  return value;
}

std::string Thumbprint(const std::vector<uint8_t>& hash) {
  std::string text;
  char pair[3];
  for (uint8_t byte : hash) {
    // Two digits and the terminator fill `pair` exactly; the leading zero matters, as byte 10 must
    // give "0A" and not "A".
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

bool SiteBindingMatches(const CertBinding& binding, std::string_view siteBinding) {
  // The text has the form "https address:port:host". From "https *:443:shop" come the address "*",
  // the port 443 and the host "shop"; without a host the second colon is still required.
  if (siteBinding.substr(0, 6) != "https ") return false;
  const std::string_view rest = siteBinding.substr(6);
  const size_t first = rest.find(':');
  if (first == std::string_view::npos) return false;
  const size_t second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view address = rest.substr(0, first);
  const std::string_view host = rest.substr(second + 1);
  if (LeadingNumber(rest.substr(first + 1, second - first - 1)) != int64_t{binding.port}) return false;
  // For a host-name binding the port and the host decide, and the site's address plays no part.
  if (!binding.host.empty()) return EqualsIgnoringAsciiCase(host, binding.host);
  // An address binding fits a site that listens on "*", a site on the same address, or any address
  // when the binding itself is for 0.0.0.0. The site's host name is not compared.
  return address == "*" || address == binding.address || binding.address == "0.0.0.0";
}

std::vector<std::string> SitesOfBinding(const IisConfig& iis, const CertBinding& binding) {
  std::vector<std::string> sites;
  for (const IisSite& site : iis.sites) {
    for (const std::string& siteBinding : site.bindings) {
      if (!SiteBindingMatches(binding, siteBinding)) continue;
      // A site can match through several of its bindings but is named once, in configuration
      // order.
      if (std::find(sites.begin(), sites.end(), site.name) == sites.end()) sites.push_back(site.name);
    }
  }
  return sites;
}

CertBinding FromStandIn(platform::SslBindingEntry entry) {
  CertBinding binding;
  binding.port = entry.port;
  binding.hash = std::move(entry.hash);
  binding.storeName = entry.storeName.empty() ? std::string("MY") : std::move(entry.storeName);
  if (entry.hostName) {
    binding.host = std::move(entry.host);
    binding.binding = binding.host + ":" + std::to_string(binding.port);
  } else {
    binding.address = std::move(entry.address);
    // A colon in the address marks IPv6. The brackets go only into the display text, giving
    // "[::1]:443", while `address` stays bare for the comparison in SiteBindingMatches.
    const bool bracketed = binding.address.find(':') != std::string::npos;
    binding.binding = (bracketed ? "[" + binding.address + "]" : binding.address) + ":" + std::to_string(binding.port);
  }
  return binding;
}

}  // namespace

std::vector<CertBinding> ParseCertBindingsHook(std::string_view value) {
  std::vector<CertBinding> bindings;
  // Entries are separated by semicolons and read as host:port=hash, with an optional @ and store
  // location. "web:443=0A1B@CurrentUser" gives the host "web", port 443, the bytes 0A and 1B, and
  // `currentUser` true. An entry without "=" or without a colon before it is skipped and the rest
  // are still read.
  while (!value.empty()) {
    const size_t semicolon = value.find(';');
    const std::string_view entry = value.substr(0, semicolon);
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    // The last colon before "=" starts the port, so the colons of an IPv6 address stay with the
    // address.
    const size_t colon = entry.substr(0, equals).rfind(':');
    if (colon == std::string_view::npos) continue;
    CertBinding binding;
    const std::string hostPart(entry.substr(0, colon));
    binding.port = static_cast<uint32_t>(LeadingNumber(entry.substr(colon + 1, equals - colon - 1)));
    std::string_view hash = entry.substr(equals + 1);
    if (const size_t at = hash.find('@'); at != std::string_view::npos) {
      binding.currentUser = EqualsIgnoringAsciiCase(hash.substr(at + 1), "CurrentUser");
      hash = hash.substr(0, at);
    }
    // Digits are taken in pairs; a single one left over at the end is ignored.
    for (size_t i = 0; i + 1 < hash.size(); i += 2) binding.hash.push_back(LeadingHexByte(hash.substr(i, 2)));
    binding.binding = hostPart + ":" + std::to_string(binding.port);
    // A leading digit or a colon makes the part an address, otherwise it is a host name. Just one
    // of the two fields is filled, and SiteBindingMatches chooses its rule by whether `host` is
    // empty.
    const bool isAddress = !hostPart.empty() && ((hostPart[0] >= '0' && hostPart[0] <= '9') ||
                                                 hostPart.find(':') != std::string::npos);
    (isAddress ? binding.address : binding.host) = hostPart;
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

std::vector<CertBinding> ReadCertBindings() {
  if (const auto hook = platform::GetEnv("TARV_TEST_CERT_BINDINGS"); hook && !hook->empty()) {
    return ParseCertBindingsHook(*hook);
  }
  std::vector<platform::SslBindingEntry> entries;
  if (!platform::ReadSslBindings(entries)) return {};
  // Two lists put address bindings first while keeping the platform's order within each kind.
  std::vector<CertBinding> addresses, hosts;
  for (platform::SslBindingEntry& entry : entries) {
    (entry.hostName ? hosts : addresses).push_back(FromStandIn(std::move(entry)));
  }
  for (CertBinding& host : hosts) addresses.push_back(std::move(host));
  return addresses;
}

std::vector<ContextCertificate> CollectCertificates(const IisConfig* iis) {
  std::vector<ContextCertificate> certificates;
  for (const CertBinding& binding : ReadCertBindings()) {
    ContextCertificate certificate;
    certificate.binding = binding.binding;
    certificate.thumbprint = Thumbprint(binding.hash);
    platform::CertificateDetails details;
    if (platform::FindStoreCertificate(binding.storeName, binding.currentUser, binding.hash, details)) {
      certificate.notAfter = details.notAfter;
      certificate.subject = details.commonName;
    } else {
      // The binding is still reported when its certificate is not found, with the thumbprint from
      // the binding and without subject or expiry.
      certificate.error = "notInStore";
    }
    if (iis != nullptr) certificate.sites = SitesOfBinding(*iis, binding);
    certificates.push_back(std::move(certificate));
  }
  return certificates;
}

}  // namespace tarv::net
