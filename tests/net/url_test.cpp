#include "net/url.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv::net {
namespace {

TEST(SplitUrl, AbsoluteHttpAndHttpsOnlyWithinTheLimits) {
  const std::string host255(255, 'h');
  const struct {
    std::string url;
    bool ok;
    bool secure;
    std::string host;
    int port;
    std::string path;
    std::string extra;
  } cases[] = {
      {"http://a", true, false, "a", 80, "/", ""},
      {"HTTPS://Host.Example:8443/api/x?y=1#frag", true, true, "Host.Example", 8443, "/api/x", "?y=1"},
      {"https://user:secret@10.0.0.5/p", true, true, "10.0.0.5", 443, "/p", ""},
      {"http://[::1]:7788/api/hello", true, false, "::1", 7788, "/api/hello", ""},
      {"http://a?q", true, false, "a", 80, "/", "?q"},
      {"http://" + host255 + "/", true, false, host255, 80, "/", ""},
      {"http://" + host255 + "h/", false, false, "", 0, "", ""},
      {"https://a/" + std::string(4094, 'p'), true, true, "a", 443, "/" + std::string(4094, 'p'), ""},
      {"https://a/" + std::string(4095, 'p'), false, false, "", 0, "", ""},
      {"https://a/?" + std::string(8190, 'q'), true, true, "a", 443, "/", "?" + std::string(8190, 'q')},
      {"https://a/?" + std::string(8191, 'q'), false, false, "", 0, "", ""},
      {"ftp://a/", false, false, "", 0, "", ""},
      {"a/b", false, false, "", 0, "", ""},
      {"http://", false, false, "", 0, "", ""},
      {"http://:80/", false, false, "", 0, "", ""},
      {"http://a:/", false, false, "", 0, "", ""},
      {"http://a:0/", false, false, "", 0, "", ""},
      {"http://a:65536/", false, false, "", 0, "", ""},
      {"http://a:8x/", false, false, "", 0, "", ""},
      {"http://[::1/", false, false, "", 0, "", ""},
      {"http://a/b c", false, false, "", 0, "", ""},
      {"http://a/b\r\nX-Injected: 1", false, false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    UrlParts parts;
    ASSERT_EQ(SplitUrl(c.url, parts), c.ok) << c.url.substr(0, 60);
    if (!c.ok) continue;
    EXPECT_EQ(parts.secure, c.secure);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.extra, c.extra);
  }
}

}  // namespace
}  // namespace tarv::net
