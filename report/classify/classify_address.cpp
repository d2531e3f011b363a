/*
 * Parses the text of a client address into 16 bytes and sorts it into a kind of network. The
 * parser first strips blanks, brackets and port, then picks the IPv4 or IPv6 reader by the colons
 * it sees. IPv4 is stored in its mapped IPv6 form, so both spellings of one address end up as the
 * same bytes. The classifier then looks at those bytes, under the IPv4 rules for a mapped address
 * and the IPv6 rules otherwise.
 */
#include "report/classify/classify_address.h"

#include <cstring>

namespace tarv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four dotted parts of 1 to 3 digits, each at most 255.
bool ParseIpv4(std::string_view text, uint8_t (&out)[4]) {
  size_t part = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    unsigned value = 0;
    // Stops after three digits, which keeps the value below 1000; a fourth digit then fails the
    // test for a dot or the end. Leading zeros are read as decimal, so "010" is 10.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return false;
    out[part++] = static_cast<uint8_t>(value);
    if (part == 4) return i == text.size();
    if (i == text.size() || text[i] != '.') return false;
    ++i;
  }
}

// The groups of one side of "::" (or of the whole address when it has
// none), each two bytes big-endian into `out`. `allowDotted` lets the last
// group be a dotted IPv4 address, which fills two groups.
bool ParseGroups(std::string_view text, bool allowDotted, uint8_t* out, size_t& groups) {
  groups = 0;
  // An empty side is valid and has no groups, as the head of "::1".
  if (text.empty()) return true;
  size_t i = 0;
  while (true) {
    size_t end = text.find(':', i);
    std::string_view group = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (end == std::string_view::npos && allowDotted && group.find('.') != std::string_view::npos) {
      uint8_t v4[4];
      // With six groups before it the dotted part fills bytes 12 to 15; a seventh would push it
      // past the 16 bytes of `out`.
      if (groups > 6 || !ParseIpv4(group, v4)) return false;
      std::memcpy(out + groups * 2, v4, 4);
      groups += 2;
      return true;
    }
    // A stray single ':' at either end shows up as an empty group. The test for 8 groups comes
    // before the write and keeps it inside `out`.
    if (group.empty() || group.size() > 4 || groups == 8) return false;
    unsigned value = 0;
    for (char c : group) {
      int digit = HexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    out[groups * 2] = static_cast<uint8_t>(value >> 8);
    out[groups * 2 + 1] = static_cast<uint8_t>(value & 0xFF);
    ++groups;
    if (end == std::string_view::npos) return true;
    i = end + 1;
  }
}

bool ParseIpv6(std::string_view text, uint8_t (&address)[16]) {
  // A zone is dropped unread; without a '%' the whole text stays.
  text = text.substr(0, text.find('%'));
  std::memset(address, 0, 16);
  size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    size_t groups = 0;
    return ParseGroups(text, true, address, groups) && groups == 8;
  }
  std::string_view head = text.substr(0, gap);
  std::string_view tail = text.substr(gap + 2);
  if (tail.find("::") != std::string_view::npos) return false;
  // The two sides are parsed into buffers of their own, since the place of the tail is known only
  // once its groups are counted.
  uint8_t front[16];
  uint8_t back[16];
  size_t headGroups = 0;
  size_t tailGroups = 0;
  if (!ParseGroups(head, false, front, headGroups) || !ParseGroups(tail, true, back, tailGroups))
    return false;
  // The "::" has to stand for at least one group, so eight written groups beside it are refused.
  if (headGroups + tailGroups > 7) return false;
  std::memcpy(address, front, headGroups * 2);
  // The tail is aligned to the end and the bytes between stay zero: for "fe80::1" the head fills
  // bytes 0 and 1, and the tail goes to 16 - 2 = 14.
  std::memcpy(address + 16 - tailGroups * 2, back, tailGroups * 2);
  return true;
}

bool IsV4Mapped(const uint8_t (&address)[16]) {
  for (int i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  return address[10] == 0xFF && address[11] == 0xFF;
}

AddressKind ClassifyV4(uint8_t a, uint8_t b) {
  if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return AddressKind::Private;
  if (a == 127) return AddressKind::Loopback;
  if (a == 169 && b == 254) return AddressKind::LinkLocal;
  if (a == 100 && b >= 64 && b <= 127) return AddressKind::CarrierNat;
  return AddressKind::Public;
}

AddressKind ClassifyV6(const uint8_t (&address)[16]) {
  static constexpr uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(address, kLoopback, 16) == 0) return AddressKind::Loopback;
  if (address[0] == 0xFC || address[0] == 0xFD) return AddressKind::Private;
  // The mask keeps the top two bits of the second byte, so FE80 to FEBF match, the whole fe80::/10
  // range.
  if (address[0] == 0xFE && (address[1] & 0xC0) == 0x80) return AddressKind::LinkLocal;
  return AddressKind::Public;
}

}  // namespace

const char* AddressKindLabel(AddressKind kind) {
  switch (kind) {
    case AddressKind::Public:
      return "public";
    case AddressKind::Private:
      return "private";
    case AddressKind::Loopback:
      return "loopback";
    case AddressKind::LinkLocal:
      return "linkLocal";
    case AddressKind::CarrierNat:
      return "carrierNat";
    case AddressKind::Invalid:
      break;
  }
  return "invalid";
}

bool ParseIpAddress(std::string_view text, uint8_t (&address)[16], bool& isV4) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::string_view host;
  bool v4Form = false;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    // Without a closing bracket the host is empty, which the IPv6 reader refuses for having no
    // groups. Whatever follows the bracket is dropped unread.
    host = close == std::string_view::npos ? std::string_view() : text.substr(1, close - 1);
  } else {
    // The number of colons decides the form. None means IPv4, two or more mean IPv6, and exactly
    // one next to a dot means IPv4 with a port. One colon without a dot goes to the IPv6 reader,
    // which fails it for lack of eight groups.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      host = text;
      v4Form = true;
    } else if (text.find(':', colon + 1) != std::string_view::npos) {
      host = text;
    } else if (text.find('.') != std::string_view::npos) {
      host = text.substr(0, colon);
      v4Form = true;
    } else {
      host = text;
    }
  }
  if (v4Form) {
    uint8_t v4[4];
    if (!ParseIpv4(host, v4)) return false;
    std::memset(address, 0, 10);
    address[10] = 0xFF;
    address[11] = 0xFF;
    std::memcpy(address + 12, v4, 4);
    isV4 = true;
    return true;
  }
  if (!ParseIpv6(host, address)) return false;
  isV4 = IsV4Mapped(address);
  return true;
}

AddressClass ClassifyAddress(std::string_view text) {
  uint8_t address[16];
  bool isV4 = false;
  if (!ParseIpAddress(text, address, isV4)) return {};
  if (isV4) return {ClassifyV4(address[12], address[13]), false};
  return {ClassifyV6(address), true};
}

}  // namespace tarv
