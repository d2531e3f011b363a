/*
 * Checks how address text from logs is parsed and sorted into kinds, and the words used for those
 * kinds. ClassifyAddress is run over a table of texts, and ParseIpAddress is checked byte by byte,
 * since both IP versions share one 16-byte form and only a flag tells them apart. Many rows stand
 * in pairs just inside and just outside a range, so a limit moved by one shows up as a failing
 * row.
 */
#include "report/classify/classify_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarv {
namespace {

// The flag ipv6 is false for invalid text and for IPv4-mapped addresses, not just for dotted ones.
struct AddressCase {
  std::string text;
  AddressKind kind;
  bool ipv6;
};

TEST(ClassifyAddress, KindsOfRealClientAddresses) {
  const AddressCase cases[] = {
      // IPv4 as IIS and access logs write it, with and without a port.
      {"203.0.113.50", AddressKind::Public, false},
      {"8.8.8.8", AddressKind::Public, false},
      {"10.1.2.3", AddressKind::Private, false},
      {"172.16.0.1", AddressKind::Private, false},
      {"172.31.0.1", AddressKind::Private, false},
      {"172.32.0.1", AddressKind::Public, false},
      {"172.15.255.255", AddressKind::Public, false},
      {"192.168.0.1", AddressKind::Private, false},
      {"192.169.0.1", AddressKind::Public, false},
      {"127.0.0.5", AddressKind::Loopback, false},
      {"169.254.1.1", AddressKind::LinkLocal, false},
      {"169.253.1.1", AddressKind::Public, false},
      {"100.64.0.1", AddressKind::CarrierNat, false},
      {"100.127.255.255", AddressKind::CarrierNat, false},
      {"100.128.0.1", AddressKind::Public, false},
      {"10.0.0.1:443", AddressKind::Private, false},
      {"  10.0.0.1\t", AddressKind::Private, false},
      {"0.0.0.0", AddressKind::Public, false},
      // IPv6, bracketed with a port, with a zone, and IPv4-mapped.
      {"::1", AddressKind::Loopback, true},
      {"[::1]:8080", AddressKind::Loopback, true},
      {"fe80::1%12", AddressKind::LinkLocal, true},
      {"[fe80::a00:27ff:fe4e:66a1%eth0]:80", AddressKind::LinkLocal, true},
      {"febf::1", AddressKind::LinkLocal, true},
      {"fec0::1", AddressKind::Public, true},
      {"fd00::5", AddressKind::Private, true},
      {"fc00::", AddressKind::Private, true},
      {"2001:db8::1", AddressKind::Public, true},
      {"2a00:1450:4001:82b::200e", AddressKind::Public, true},
      {"2001:0db8:85a3:0000:0000:8a2e:0370:7334", AddressKind::Public, true},
      {"::", AddressKind::Public, true},
      {"::ffff:10.0.0.1", AddressKind::Private, false},
      {"::FFFF:127.0.0.1", AddressKind::Loopback, false},
      {"[::ffff:192.168.1.1]:443", AddressKind::Private, false},
      {"64:ff9b::192.0.2.33", AddressKind::Public, true},
      // Not addresses.
      {"", AddressKind::Invalid, false},
      {"-", AddressKind::Invalid, false},
      {"1.2.3", AddressKind::Invalid, false},
      {"256.1.1.1", AddressKind::Invalid, false},
      {"1.2.3.4.5", AddressKind::Invalid, false},
      {"1234.1.1.1", AddressKind::Invalid, false},
      {"1.2.3.", AddressKind::Invalid, false},
      {"1:2:3:4:5:6:7:8:9", AddressKind::Invalid, false},
      {"1:2:3:4:5:6:7", AddressKind::Invalid, false},
      {"1:2:3:4:5:6:7::8", AddressKind::Invalid, false},
      {"1:::2", AddressKind::Invalid, false},
      {"1::2::3", AddressKind::Invalid, false},
      {":1:2:3:4:5:6:7", AddressKind::Invalid, false},
      {"1:2:3:4:5:6:7:", AddressKind::Invalid, false},
      {"12345::1", AddressKind::Invalid, false},
      {"g::1", AddressKind::Invalid, false},
      {"[::1", AddressKind::Invalid, false},
      {"1.2.3.4::", AddressKind::Invalid, false},
      {"localhost", AddressKind::Invalid, false},
      {"host.example.com:80", AddressKind::Invalid, false},
  };
  for (const AddressCase& c : cases) {
    AddressClass result = ClassifyAddress(c.text);
    EXPECT_EQ(result.kind, c.kind) << c.text;
    EXPECT_EQ(result.ipv6, c.ipv6) << c.text;
  }
}

TEST(ParseIpAddress, BytesOfBothForms) {
  uint8_t address[16];
  bool isV4 = false;
  ASSERT_TRUE(ParseIpAddress("192.0.2.33:8080", address, isV4));
  // An IPv4 address takes the last four bytes, after ten zeros and two 0xFF bytes. The port is not
  // part of the result.
  const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 33};
  EXPECT_TRUE(isV4);
  EXPECT_EQ(std::memcmp(address, mapped, 16), 0);

  ASSERT_TRUE(ParseIpAddress("2001:db8:0:1::ab:1.2.3.4", address, isV4));
  // Four groups stand before the gap; ab and the dotted part, worth two groups, stand after it.
  // That makes seven, so the gap fills one group, bytes 8 and 9, and ab lands in bytes 10 and 11.
  const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0xab, 1, 2, 3, 4};
  EXPECT_FALSE(isV4);
  EXPECT_EQ(std::memcmp(address, v6, 16), 0);

  // Eight groups and no gap; the gap standing for a single group.
  ASSERT_TRUE(ParseIpAddress("1:2:3:4:5:6:7:8", address, isV4));
  // Each group is stored high byte first, so group 1 gives the bytes 0 and 1.
  EXPECT_EQ(address[0], 0);
  EXPECT_EQ(address[1], 1);
  EXPECT_EQ(address[15], 8);
  ASSERT_TRUE(ParseIpAddress("1:2:3::5:6:7:8", address, isV4));
  // Byte 7 held 4 after the previous parse into the same array, so this also shows that the gap is
  // written as zeros and not just skipped.
  EXPECT_EQ(address[7], 0);
  EXPECT_EQ(address[9], 5);

  ASSERT_TRUE(ParseIpAddress("::ffff:10.0.0.1", address, isV4));
  // The mapped spelling gives the same flag and layout as the plain dotted one, with the first
  // number in byte 12.
  EXPECT_TRUE(isV4);
  EXPECT_EQ(address[12], 10);
}

TEST(AddressKindLabel, Words) {
  // Compares the characters, not the pointers. A change to any of these words changes what readers
  // of the label receive.
  EXPECT_STREQ(AddressKindLabel(AddressKind::Public), "public");
  EXPECT_STREQ(AddressKindLabel(AddressKind::Private), "private");
  EXPECT_STREQ(AddressKindLabel(AddressKind::Loopback), "loopback");
  EXPECT_STREQ(AddressKindLabel(AddressKind::LinkLocal), "linkLocal");
  EXPECT_STREQ(AddressKindLabel(AddressKind::CarrierNat), "carrierNat");
  EXPECT_STREQ(AddressKindLabel(AddressKind::Invalid), "invalid");
}

}  // namespace
}  // namespace tarv
