/*
 * Checks how known_hosts text is reduced to "type key" strings and how such a string becomes the
 * fingerprint that ssh-keygen prints.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/host_keys.h"

namespace tarv {
namespace {

constexpr char kKey[] = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPI/XBJOPhEv2uQiC11A+ItuM3IVJVCnVnhirgFuJxwM";

// The host part, a leading marker, trailing comments and the carriage return are dropped. Blank
// lines, comment lines and lines with too few fields give no entry.
TEST(ParseKnownHostKeys, TakesTheTypeAndKeyOfEachEntry) {
  const std::string text = std::string("# comment\n\n[127.0.0.1]:2222 ") + kKey + "\r\n" +
                           "@cert-authority *.example.org ssh-rsa AAAAB3 ca comment\n" +
                           "|1|c2FsdA==|aGFzaA==\tecdsa-sha2-nistp256\tAAAAE2\n" + "only-two fields\n";
  EXPECT_EQ(ParseKnownHostKeys(text),
            (std::vector<std::string>{kKey, "ssh-rsa AAAAB3", "ecdsa-sha2-nistp256 AAAAE2"}));
}

TEST(HostKeyFingerprint, IsWhatSshKeygenShows) {
  // ssh-keygen -lf of this key.
  EXPECT_EQ(HostKeyFingerprint(kKey), "ssh-ed25519 SHA256:oHeBPH8XT5Lthq3ZWJoBtgd3WWaxz3rR8XkmsEwBuMw");
  // A malformed key gives an empty string, never a partial fingerprint.
  for (const char* bad : {"ssh-rsa not*base64", "ssh-rsa", " AAAA", "ssh-rsa "}) {
    EXPECT_EQ(HostKeyFingerprint(bad), "") << bad;
  }
}

}  // namespace
}  // namespace tarv
