/*
 * Checks how an SSH target, given as a URL or typed as user@host:port, is split into its parts and
 * brought to one name. Two tests walk tables of inputs, and the third pins how the name is put
 * together. A refused URL shows as a false return, a refused typed target as an empty name. The
 * refused rows matter as much as the accepted ones: leading dashes, blanks, shell marks and
 * control bytes must not reach a user or host.
 */
#include "config/ssh_target.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

TEST(ParseSshUrl, AcceptsTheThreeSchemesAndSplitsTheAuthority) {
  // In the rows below, the literal "\xC2\x9B" "2J" is split on purpose: a hex escape takes as many
  // hex digits as follow, so the 2 would otherwise become part of it.
  const struct {
    const char* url;
    bool ok;
    const char* user;
    const char* host;
    // 22 when the URL names no port; accepted numbers run from 1 to 65535, so the rows with 0 and
    // 65536 fail.
    int port;
    // Trailing slashes are cut, so /logs/// gives /logs, and a URL with nothing but slashes after
    // the host is refused.
    const char* path;
  } cases[] = {
      {"ssh://deploy@web03/var/log/nginx", true, "deploy", "web03", 22, "/var/log/nginx"},
      {"sftp://web03:2222/logs///", true, "", "web03", 2222, "/logs"},
      {"scp://a@web03:65535/x", true, "a", "web03", 65535, "/x"},
      {"ssh://web03:8022x/logs", false, "", "", 22, ""},
      {"ssh://[::1]/logs", true, "", "[::1]", 22, "/logs"},
      {"ssh://d.e_p-1@10.0.0.7/logs", true, "d.e_p-1", "10.0.0.7", 22, "/logs"},
      {"ssh://u@[::1]:2222/x", true, "u", "[::1]", 2222, "/x"},
      {"ssh://[::1]x/logs", false, "", "", 22, ""},
      {"ssh://::1/logs", true, "", "[::1]", 22, "/logs"},
      // Only the first '@' ends the user; a host never holds one.
      {"scp://a@b@web03:65535/x", false, "", "", 22, ""},
      {"ssh://@web03/logs", true, "", "web03", 22, "/logs"},
      {"SSH://web03/logs", false, "", "", 22, ""},
      {"http://web03/logs", false, "", "", 22, ""},
      {"ssh://web03", false, "", "", 22, ""},
      {"ssh://web03/", false, "", "", 22, ""},
      {"ssh://web03//", false, "", "", 22, ""},
      {"ssh://deploy@/logs", false, "", "", 22, ""},
      {"ssh://web03:0/logs", false, "", "", 22, ""},
      {"ssh://web03:65536/logs", false, "", "", 22, ""},
      {"ssh://web03:99999999999999999999/logs", false, "", "", 22, ""},
      {"ssh://web03:/logs", false, "", "", 22, ""},
      {"deploy@web03:22", false, "", "", 22, ""},
      {"ssh://-oProxyCommand=x/logs", false, "", "", 22, ""},
      {"ssh://-l@web03/logs", false, "", "", 22, ""},
      {"ssh://web-03/logs", true, "", "web-03", 22, "/logs"},
      {"ssh://de ploy@web03/logs", false, "", "", 22, ""},
      {"ssh://deploy@web03;id/logs", false, "", "", 22, ""},
      {"ssh://-deploy@web03/logs", false, "", "", 22, ""},
      {"ssh://deploy@web\x03/logs", false, "", "", 22, ""},
      {"ssh://[::1;x]/logs", false, "", "", 22, ""},
      // A path a listing shows: C1 and the marks that reorder it as C0.
      {"ssh://web03/var/log/\x1b[2J", false, "", "", 22, ""},
      {"ssh://web03/var/log/\xC2\x9B" "2J", false, "", "", 22, ""},
      {"ssh://web03/var/log/\xE2\x80\xAE" "gol.x", false, "", "", 22, ""},
      {"ssh://web03/var/log/\xE2\x81\xA6x", false, "", "", 22, ""},
      {"ssh://web03/var/log/caf\xC3\xA9", true, "", "web03", 22, "/var/log/caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SshTarget target;
    // A URL without a user must clear this old value, or a reused target would log in under the
    // wrong name.
    target.user = "stale";
    ASSERT_EQ(ParseSshUrl(c.url, target), c.ok) << c.url;
    // The fields of a refused URL are not compared, so the rows above promise nothing about what
    // the target then holds.
    if (!c.ok) continue;
    EXPECT_EQ(target.user, c.user) << c.url;
    EXPECT_EQ(target.host, c.host) << c.url;
    EXPECT_EQ(target.port, c.port) << c.url;
    EXPECT_EQ(target.path, c.path) << c.url;
  }
}

// A port of 0 or below stands for the default, so 0 and -1 both give 22, and an empty user leaves
// out the '@'.
TEST(SshTargetName, AlwaysCarriesThePort) {
  EXPECT_EQ(SshTargetName("", "web03", 0), "web03:22");
  EXPECT_EQ(SshTargetName("deploy", "web03", 2222), "deploy@web03:2222");
  EXPECT_EQ(SshTargetName("deploy", "web03", -1), "deploy@web03:22");
}

TEST(NormalizeSshTarget, UrlsAndTypedTargetsGiveOneName) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"ssh://deploy@web03/var/log/nginx", "deploy@web03:22"},
      {"sftp://web03:2222/logs", "web03:2222"},
      {"deploy@web03:22", "deploy@web03:22"},
      {"deploy@web03", "deploy@web03:22"},
      {"web03:2222", "web03:2222"},
      {"Deploy@WEB03", "Deploy@WEB03:22"},
      {"[fe80::1]:2200", "[fe80::1]:2200"},
      {"u@[::1]", "u@[::1]:22"},
      {"ssh://u@[::1]:2222/x", "u@[::1]:2222"},
      // Text after the last colon that is no port stays part of the host,
      // which a host may not hold.
      {"web03:0", ""},
      {"web03:65536", ""},
      {"web03:ssh", ""},
      {"deploy@web03/logs", ""},
      {"ssh://web03/", ""},
      {"web 03", ""},
      {"deploy@dom\\web03", ""},
      {"deploy@", ""},
      {"deploy@:22", ""},
      {"", ""},
      {"-oProxyCommand=x", ""},
      {"-l@web03", ""},
      {"web03 -oProxyCommand=x", ""},
      {"de$ploy@web03", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSshTarget(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace tarv
