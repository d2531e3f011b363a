#include <gtest/gtest.h>

#include <string>

#include "ssh/head_identity.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

TEST(RemoteListingCommand, FallsBackToStatWithoutPrintf) {
  EXPECT_EQ(RemoteListingCommand("/var/log/it's"),
            "LC_ALL=C find '/var/log/it'\\''s' -maxdepth 2 -type f -printf '%s\\t%T@\\t%p\\n' 2>/dev/null || "
            "LC_ALL=C find '/var/log/it'\\''s' -maxdepth 2 -type f -exec stat -c '%s\\t%Y\\t%n' {} +");
}

TEST(ParseRemoteListing, TakesLinesWithASizeATimeAndAPath) {
  const std::vector<RemoteFile> files = ParseRemoteListing(
      "1234\t86400.75\t/var/log/a.log\r\n"
      "no tabs here\n"
      "12\tone tab only\n"
      "5\t7\t\n"
      "x\t7\t/var/log/bad-size.log\n"
      "0\t1700000000\t/var/log/with blank.log  \n"
      "99\t1700000001.0000000000\t/var/log/sub/b.log");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "/var/log/a.log");
  EXPECT_EQ(files[0].size, 1234u);
  EXPECT_EQ(files[0].mtime, 86400);
  EXPECT_EQ(files[1].path, "/var/log/with blank.log");
  EXPECT_EQ(files[1].size, 0u);
  EXPECT_EQ(files[2].path, "/var/log/sub/b.log");
  EXPECT_EQ(files[2].mtime, 1700000001);
}

TEST(PosixCksum, MatchesTheCksumTool) {
  EXPECT_EQ(PosixCksum(""), "4294967295 0");
  EXPECT_EQ(PosixCksum("123456789"), "930766865 9");
  EXPECT_EQ(PosixCksum(std::string(4096, 'a')), "532398031 4096");
}

TEST(SshCacheFolderName, ReplacesCutsAndKeepsOnlyHostAndPath) {
  EXPECT_EQ(SshCacheFolderName(SshTarget{"deploy", "H", 2222, "/var/log/nginx"}), "H__var_log_nginx");
  EXPECT_EQ(SshCacheFolderName(SshTarget{"", "web03", 22, "/a b:c*d?e\"f<g>h|i\\j\nk"}),
            "web03__a_b_c_d_e_f_g_h_i_j_k");
  EXPECT_EQ(SshCacheFolderName(SshTarget{"", "web03", 22, "/logs/__"}), "web03__logs");
  const std::string longName = SshCacheFolderName(SshTarget{"", "web03", 22, "/" + std::string(200, 'x')});
  EXPECT_EQ(longName, "web03__" + std::string(113, 'x'));
  // Characters, not bytes: never cut inside one.
  std::string wide = "/";
  for (int i = 0; i < 130; ++i) wide += "\xC3\xA9";
  const std::string cut = SshCacheFolderName(SshTarget{"", "h", 22, wide});
  EXPECT_EQ(cut.size(), 3u + 117u * 2u);
}

}  // namespace
}  // namespace tarv
