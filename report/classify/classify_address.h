#pragma once

// What kind of network a client address belongs to.

#include <cstdint>
#include <string_view>

namespace tarv {

enum class AddressKind : uint8_t {
  Public = 0,
  Private = 1,
  Loopback = 2,
  LinkLocal = 3,
  CarrierNat = 4,
  Invalid = 5
};

struct AddressClass {
  AddressKind kind = AddressKind::Invalid;
  // Written as IPv6 and not an IPv4-mapped address.
  bool ipv6 = false;
};

// "public", "private", "loopback", "linkLocal", "carrierNat" or "invalid".
const char* AddressKindLabel(AddressKind kind);

// Reads an IPv4 or IPv6 address, as a log or a header writes it: blanks
// around it, a port after it ("10.0.0.1:443", "[::1]:8080") and an IPv6 zone
// ("fe80::1%12") are allowed. On success `address` holds the 16 bytes of the
// address, IPv4 in its mapped form ::ffff:a.b.c.d, and `isV4` says whether it
// is such an IPv4-mapped address. False when the text is no address; the
// outputs are then unspecified.
bool ParseIpAddress(std::string_view text, uint8_t (&address)[16], bool& isV4);

AddressClass ClassifyAddress(std::string_view text);

}  // namespace tarv
