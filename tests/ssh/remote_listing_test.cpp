/*
 * Checks the pieces of a fetch that need no connection: the listing command, the parser for its
 * output, the checksum and the cache folder names. The command and the parser share one line
 * format, size, time and path separated by tabs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ssh/head_identity.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

TEST(RemoteListingCommand, FallsBackToStatOnlyWhenFindHasNoPrintf) {
  // The first find prints nothing and only tests whether -printf is known. The exit then ends the
  // shell with the real listing's code, so a find that fails on one subfolder does not start the
  // stat variant as well.
  EXPECT_EQ(RemoteListingCommand("/var/log/it's"),
            "LC_ALL=C find '/var/log/it'\\''s' -maxdepth 0 -printf '' 2>/dev/null && { LC_ALL=C find "
            "'/var/log/it'\\''s' -maxdepth 3 -type f -printf '%s\\t%T@\\t%p\\n'; exit; }; "
            "LC_ALL=C find '/var/log/it'\\''s' -maxdepth 3 -type f -exec stat -c '%s\\t%Y\\t%n' {} +");
}

// Times lose their fraction, so 86400.75 becomes 86400. Blanks at the end of a path are cut but
// those inside stay, and the last line counts without a newline.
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

// The result is the checksum, a blank and the length in bytes, as cksum prints them. This is not
// the common CRC-32, since POSIX also feeds the length into the sum.
TEST(PosixCksum, MatchesTheCksumTool) {
  EXPECT_EQ(PosixCksum(""), "4294967295 0");
  EXPECT_EQ(PosixCksum("123456789"), "930766865 9");
  EXPECT_EQ(PosixCksum(std::string(4096, 'a')), "532398031 4096");
}

// The readable part of a name, without the digest.
std::string Readable(const SshTarget& target) {
  // Cuts at the last hyphen, so hyphens in the host or path do no harm.
  const std::string name = SshCacheFolderName(target);
  return name.substr(0, name.rfind('-'));
}

TEST(SshCacheFolderName, ReplacesAndCutsTheReadablePart) {
  EXPECT_EQ(Readable(SshTarget{"deploy", "H", 2222, "/var/log/nginx"}), "deploy@H_2222_var_log_nginx");
  EXPECT_EQ(Readable(SshTarget{"", "web03", 22, "/a b:c*d?e\"f<g>h|i\\j\nk"}), "web03_22_a_b_c_d_e_f_g_h_i_j_k");
  EXPECT_EQ(Readable(SshTarget{"", "web03", 22, "/logs/__"}), "web03_22_logs");
  // The readable part ends at 100 characters: "web03_22_" takes 9 and leaves 91.
  EXPECT_EQ(Readable(SshTarget{"", "web03", 22, "/" + std::string(200, 'x')}), "web03_22_" + std::string(91, 'x'));
  // Characters, not bytes: never cut inside one.
  std::string wide = "/";
  for (int i = 0; i < 130; ++i) wide += "\xC3\xA9";
  // "h_22_" takes 5 characters and leaves 95, each two bytes long here: 195 bytes, yet 100
  // characters.
  EXPECT_EQ(Readable(SshTarget{"", "h", 22, wide}).size(), 5u + 95u * 2u);
}

// Several of these share a readable part: /a/b, /a_b and /a b all read web03_22_a_b, and the two
// long paths are cut to the same text. The digest has to keep them apart.
TEST(SshCacheFolderName, TargetsThatLookAlikeGetFoldersOfTheirOwn) {
  const SshTarget targets[] = {
      {"", "web03", 22, "/a/b"},      {"", "web03", 22, "/a_b"},      {"", "web03", 22, "/a b"},
      {"alice", "web03", 22, "/a/b"}, {"bob", "web03", 22, "/a/b"},   {"", "web03", 2222, "/a/b"},
      {"", "web03_22", 22, "/a/b"},   {"", "web03", 22, "/a/b/__"},   {"", "web03", 22, "/" + std::string(200, 'x')},
      {"", "web03", 22, "/" + std::string(200, 'x') + "y"},
  };
  std::set<std::string> names;
  for (const SshTarget& target : targets) {
    const std::string name = SshCacheFolderName(target);
    // The name must not vary between calls, or a later fetch would miss its earlier copies.
    EXPECT_EQ(name, SshCacheFolderName(target)) << "the same target, the same folder";
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tarv
