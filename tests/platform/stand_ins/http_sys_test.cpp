/*
 * Feeds single text lines to two parsers, one for certificate bindings and one for mount tables,
 * and compares the fields they return. Binding lines with a missing, malformed or surplus field
 * must be refused. A last check reads the space of the volume that holds the current folder.
 */
#include "platform/stand_ins/http_sys.h"

#include <gtest/gtest.h>

#include "platform/files/volumes.h"

namespace tarv::platform {
namespace {

TEST(HttpSysStandIn, BindingLinesReadAsAddressOrHostBindings) {
  SslBindingEntry entry;
  ASSERT_TRUE(ParseSslBindingLine("ip [0:0::0]:443 0A0b  WebHosting\r", entry));
  EXPECT_FALSE(entry.hostName);
  EXPECT_EQ(entry.address, "::");
  EXPECT_EQ(entry.port, 443u);
  EXPECT_EQ(entry.hash, (std::vector<uint8_t>{0x0A, 0x0B}));
  EXPECT_EQ(entry.storeName, "WebHosting");
  // The same entry is reused, so MY in place of WebHosting shows that a line without a store name
  // replaces the earlier value.
  ASSERT_TRUE(ParseSslBindingLine("sni Shop.Example.com:8443 ff", entry));
  EXPECT_TRUE(entry.hostName);
  EXPECT_EQ(entry.host, "Shop.Example.com");
  EXPECT_EQ(entry.storeName, "MY");
  for (const char* bad : {"ip 1.2.3.4:443", "ip 1.2.3.4:70000 ff", "ip host:443 ff", "tcp 1.2.3.4:443 ff",
                          "ip 1.2.3.4:443 f", "ip 1.2.3.4:443 zz", "ip :443 ff", "sni a:443 ff MY extra"}) {
    EXPECT_FALSE(ParseSslBindingLine(bad, entry)) << bad;
  }
  EXPECT_EQ(SocketAddressText("0000:0000::1"), "::1");
  EXPECT_EQ(SocketAddressText("example.com"), "");
}

TEST(Volumes, MountPointsAreReadFromTheirMountinfoField) {
  // The mount point is the fifth field, in which \040 is the octal escape of a space.
  EXPECT_EQ(MountPointOfLine("36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 - ext3 /dev/root rw"),
            "/mnt/my disk");
  EXPECT_EQ(MountPointOfLine("22 1 8:1 / / rw - ext4 /dev/sda1 rw"), "/");
  EXPECT_EQ(MountPointOfLine("22 1 8:1 /"), "");
  VolumeSpace space;
  ASSERT_TRUE(GetVolumeSpace(".", space));
  EXPECT_FALSE(space.root.empty());
  EXPECT_GE(space.totalBytes, space.freeBytes);
}

}  // namespace
}  // namespace tarv::platform
