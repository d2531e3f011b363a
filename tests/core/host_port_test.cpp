/*
 * Runs a table of address texts through the splitter, comparing the returned flag and, for
 * accepted texts, the host and port, then checks that joining a host and port puts brackets around
 * an IPv6 literal.
 */
#include "core/host_port.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

TEST(SplitHostPort, NamesAndIpv6LiteralsWithAndWithoutAPort) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  } cases[] = {
      {"siem", true, "siem", ""},
      {"siem.example:1514", true, "siem.example", "1514"},
      {"10.0.0.1:514", true, "10.0.0.1", "514"},
      {"[::1]:514", true, "::1", "514"},
      {"[::1]", true, "::1", ""},
      {"::1", true, "::1", ""},
      {"[fe80::1:2]:65535", true, "fe80::1:2", "65535"},
      {"web_01:1", true, "web_01", "1"},
      {"", false, "", ""},
      {":514", false, "", ""},
      {"siem:", false, "", ""},
      {"siem:0", false, "", ""},
      {"siem:99999", false, "", ""},
      {"siem:0000514", false, "", ""},
      {"siem:51x", false, "", ""},
      {"[::1", false, "", ""},
      {"[::1]:", false, "", ""},
      {"[::1]x", false, "", ""},
      {"[::1]:99999", false, "", ""},
      {"[siem]:514", false, "", ""},
      {"[]", false, "", ""},
      {"-oProxyCommand", false, "", ""},
      {"siem/path", false, "", ""},
      {"u@siem", false, "", ""},
      {"si em", false, "", ""},
  };
  // A bare "::1" is all host, so a port after an IPv6 literal needs brackets. Port 65535 passes,
  // while 0, 99999 and the zero-padded 0000514 are refused.
  for (const auto& c : cases) {
    HostPort parts;
    EXPECT_EQ(SplitHostPort(c.text, parts), c.ok) << c.text;
    // For a refused text the test sets no expectation on what the parts hold.
    if (!c.ok) continue;
    EXPECT_EQ(parts.host, c.host) << c.text;
    EXPECT_EQ(parts.port, c.port) << c.text;
  }
}

TEST(JoinHostPort, BracketsIpv6Literals) {
  EXPECT_EQ(JoinHostPort("siem", "514"), "siem:514");
  EXPECT_EQ(JoinHostPort("::1", "514"), "[::1]:514");
}

}  // namespace
}  // namespace tarv
