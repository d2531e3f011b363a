#include "context/certificates.h"

#include <gtest/gtest.h>

#include "platform/crypto/certificate.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::ScopedEnv;
using test::WriteFile;

IisConfig Sites() {
  IisConfig iis;
  IisSite a;
  a.name = "Any";
  a.bindings = {"http *:80:", "https 10.0.0.5:443:", "https 10.0.0.5:443:other"};
  IisSite star;
  star.name = "Star";
  star.bindings = {"https *:443:"};
  IisSite host;
  host.name = "Host";
  host.bindings = {"https *:443:WWW.Example.com", "https 10.0.0.9:8443:www.example.com", "https broken"};
  iis.sites = {a, star, host};
  return iis;
}

// Entries are parted by ';' and read as address:port=hash@store. The ones without '=' or without a
// colon before it are dropped, which leaves three of the five.
TEST(CertBindingsHook, ReadsEntriesAsTheHookDescribesThem) {
  const std::string hash(40, 'a');
  const std::vector<CertBinding> bindings =
      ParseCertBindingsHook("127.0.0.1:443=" + hash + "@CurrentUser;noequals:1;www.example.com:8443=0102030;"
                            "[::]:443=ff@other;nocolon=00");
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].address, "127.0.0.1");
  EXPECT_EQ(bindings[0].port, 443u);
  EXPECT_EQ(bindings[0].hash.size(), 20u);
  EXPECT_TRUE(bindings[0].currentUser);
  EXPECT_EQ(bindings[0].storeName, "MY");
  EXPECT_EQ(bindings[0].binding, "127.0.0.1:443");
  EXPECT_EQ(bindings[1].host, "www.example.com");
  EXPECT_EQ(bindings[1].hash, (std::vector<uint8_t>{1, 2, 3}));  // the odd digit is left
  EXPECT_EQ(bindings[2].address, "[::]");
  EXPECT_FALSE(bindings[2].currentUser);
}

TEST(CertificateSites, BindingsAreMatchedByPortAndAddressOrHost) {
  ScopedEnv env;
  const IisConfig iis = Sites();
  struct Case {
    std::string hook;
    std::vector<std::string> sites;
  };
  const Case cases[] = {
      {"0.0.0.0:443=00", {"Any", "Star", "Host"}},
      {"10.0.0.5:443=00", {"Any", "Star", "Host"}},
      {"10.0.0.6:443=00", {"Star", "Host"}},
      {"::1:443=00", {"Star", "Host"}},
      {"www.example.com:443=00", {"Host"}},
      {"www.example.com:8443=00", {"Host"}},
      {"other.example.com:443=00", {}},
  };
  for (const Case& c : cases) {
    env.Set("TARV_TEST_CERT_BINDINGS", c.hook);
    const std::vector<ContextCertificate> certificates = CollectCertificates(&iis);
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0].sites, c.sites) << c.hook;
    // The sites are filled in even though the certificate itself was not found.
    EXPECT_EQ(certificates[0].error, "notInStore");
  }
  env.Set("TARV_TEST_CERT_BINDINGS", "0.0.0.0:443=00");
  // Without an IIS configuration the binding is still listed, just with no sites.
  EXPECT_TRUE(CollectCertificates(nullptr).at(0).sites.empty());
}

TEST(CertificateStore, StandInBindingsFindTheirCertificates) {
  ScopedEnv env;
  // While this variable is set the bindings come from it, so it must be unset for the file below
  // to be read.
  env.Set("TARV_TEST_CERT_BINDINGS", std::nullopt);
  std::string pem, key, error;
  ASSERT_TRUE(platform::CreateSelfSignedCertificate("shop.example.com", "Shop", 2048, 1772000000, 30, pem, key, error));
  platform::CertificateDetails details;
  ASSERT_TRUE(platform::ReadCertificate(pem, details));
  const std::string certs = platform::ProgramDataFolder() + "/certs";
  WriteFile(certs + "/shop.pem", pem);
  // A file that holds no certificate must not stop the search for the others.
  WriteFile(certs + "/junk.pem", "not a certificate");
  WriteFile(certs + "/WebHosting/shop.pem", pem);
  WriteFile(platform::ProgramDataFolder() + "/httpsys/sslcert",
            "# HTTPS bindings\n"
            "sni www.example.com:443 " + details.thumbprint + " WebHosting\n"
            "ip 0.0.0.0:443 " + details.thumbprint + "\n"
            "ip [0::0]:8443 " + std::string(40, '0') + "\n"
            "ip 999.1.1.1:443 " + details.thumbprint + "\n"
            "sni ../x:443 " + details.thumbprint + " ../..\n");
  const std::vector<ContextCertificate> certificates = CollectCertificates(nullptr);
  ASSERT_EQ(certificates.size(), 4u);
  // Address bindings first, then host names.
  EXPECT_EQ(certificates[0].binding, "0.0.0.0:443");
  EXPECT_EQ(certificates[0].thumbprint, details.thumbprint);
  EXPECT_EQ(certificates[0].subject, "shop.example.com");
  EXPECT_EQ(certificates[0].notAfter, details.notAfter);
  EXPECT_EQ(certificates[0].error, "");
  // The address was written as [0::0] and comes back in its shortest form.
  EXPECT_EQ(certificates[1].binding, "[::]:8443");
  EXPECT_EQ(certificates[1].error, "notInStore");
  EXPECT_EQ(certificates[1].notAfter, 0);
  EXPECT_EQ(certificates[2].binding, "www.example.com:443");
  // Found through the WebHosting folder, the store named at the end of its line.
  EXPECT_EQ(certificates[2].subject, "shop.example.com");
  EXPECT_EQ(certificates[3].error, "notInStore");  // a store name that is no plain word
}

}  // namespace
}  // namespace tarv::net
