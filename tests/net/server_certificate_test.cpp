#include "net/server_certificate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/clock.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/random.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/processes/process.h"
#include "platform/processes/program_path.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

constexpr int64_t kDay = 86400;

// Stores a certificate and key made here into a store folder.
void Plant(const std::string& folder, const std::string& certificate, const std::string& key) {
  test::WriteFile(folder + "/Tarv.pem", certificate);
  test::WriteFile(folder + "/Tarv.key", key);
}

TEST(ServerCertificate, FoundOnlyWhenValidNowAndItsKeyBelongsToIt) {
  test::TempDir root;
  test::ScopedEnv env;
  env.Set("TARV_PLATFORM_ROOT", root.path());
  int64_t now = platform::NowUnix();
  std::string certA, keyA, certB, keyB, certOld, keyOld, error;
  ASSERT_TRUE(platform::CreateSelfSignedCertificate("a", "Tarv", 2048, now - kDay, 1825, certA, keyA, error));
  ASSERT_TRUE(platform::CreateSelfSignedCertificate("b", "Tarv", 2048, now - kDay, 1825, certB, keyB, error));
  ASSERT_TRUE(platform::CreateSelfSignedCertificate("old", "Tarv", 2048, now - 20 * kDay, 10, certOld, keyOld, error));

  EXPECT_FALSE(ReadCertificateInfo().present) << "empty stores";
  Plant(MachineCertificateFolder(), certA, keyB);
  EXPECT_FALSE(ReadCertificateInfo().present) << "a key of another certificate";
  Plant(MachineCertificateFolder(), certOld, keyOld);
  EXPECT_FALSE(ReadCertificateInfo().present) << "expired";
  Plant(UserCertificateFolder(), certB, keyB);
  CertificateInfo info = ReadCertificateInfo();
  EXPECT_TRUE(info.present) << "the user's store is searched after the machine's";
  EXPECT_EQ(info.subject, "b");
  Plant(MachineCertificateFolder(), certA, keyA);
  EXPECT_EQ(ReadCertificateInfo().subject, "a") << "the machine's store comes first";

  platform::SetClockForTesting((info.notAfter + 1) * 1000);
  EXPECT_FALSE(ReadCertificateInfo().present) << "no longer valid";
}

TEST(ServerCertificate, RenewedCreatedOnceCachedAndRenewedAgain) {
  // A process that has cached nothing yet renews by deleting the stored
  // certificate and making a new one.
  std::string planted, plantedKey, thumbprint, error;
  ASSERT_TRUE(platform::CreateSelfSignedCertificate("p", "Tarv", 2048, platform::NowUnix(), 1825, planted, plantedKey,
                                                    error));
  Plant(MachineCertificateFolder(), planted, plantedKey);
  ASSERT_EQ(ReadCertificateInfo().subject, "p");
  ASSERT_TRUE(RenewServerCertificate(thumbprint, error)) << error;
  EXPECT_NE(ReadCertificateInfo().subject, "p");
  EXPECT_EQ(ReadCertificateInfo().thumbprint, thumbprint);
  EXPECT_EQ(thumbprint.size(), 40u);
  EXPECT_EQ(thumbprint.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  std::string folder = MachineCertificateFolder();
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(folder + "/Tarv.key").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  platform::CertificateDetails details;
  ASSERT_TRUE(platform::ReadCertificate(test::ReadFile(folder + "/Tarv.pem"), details));
  std::string name = platform::ShortMachineName();
  EXPECT_EQ(details.subject, "CN=" + (name.empty() ? std::string("localhost") : name) + ", O=Tarv");
  EXPECT_EQ(details.notAfter - details.notBefore, 1825 * kDay);
  EXPECT_EQ(details.thumbprint, thumbprint);

  CertificateInfo info = ReadCertificateInfo();
  ASSERT_TRUE(info.present);
  EXPECT_EQ(info.thumbprint, thumbprint);
  JsonValue document;
  platform::SetClockForTesting((info.notBefore + 1) * 1000);
  ASSERT_TRUE(ParseJson(CertificateDocument(info, true), document, error, false)) << error;
  EXPECT_EQ(JsonValue::StringOr(document.Find("thumbprint")), thumbprint);
  ASSERT_NE(document.Find("daysLeft"), nullptr);
  EXPECT_EQ(document.Find("daysLeft")->text, "1824") << "the first day is already begun";
  EXPECT_EQ(JsonValue::StringOr(document.Find("from")), FormatUtcTime(info.notBefore));
  platform::ResetClock();

  std::string again;
  ASSERT_TRUE(InitServerCertificate(again, error));
  EXPECT_EQ(again, thumbprint);

  // Renewal stores a new certificate; this process keeps serving the one it
  // cached until it restarts, and the document names that one beside it.
  std::string renewed;
  ASSERT_TRUE(RenewServerCertificate(renewed, error)) << error;
  EXPECT_NE(renewed, thumbprint);
  EXPECT_EQ(ReadCertificateInfo().thumbprint, renewed);
  ASSERT_TRUE(InitServerCertificate(again, error));
  EXPECT_EQ(again, thumbprint);
  ASSERT_TRUE(ParseJson(CertificateDocument(ReadCertificateInfo(), false, thumbprint), document, error, false));
  EXPECT_EQ(JsonValue::StringOr(document.Find("served")), thumbprint);
  ASSERT_TRUE(ParseJson(CertificateDocument(ReadCertificateInfo(), false, renewed), document, error, false));
  EXPECT_EQ(document.Find("served"), nullptr);
}

// Two processes that find no certificate at the same moment: the test binary
// runs this test again as each of them. A child is told by kRaceFolder where
// to meet the other, waits for the start signal there, creates (or finds) the
// certificate in the shared platform root and leaves its thumbprint.
constexpr const char* kRaceFolder = "TARV_TEST_CERTIFICATE_RACE";

bool WaitForFiles(const std::string& folder, const std::string& prefix, size_t count) {
  namespace fs = std::filesystem;
  const double deadline = platform::MonotonicSeconds() + 30;
  while (platform::MonotonicSeconds() < deadline) {
    size_t found = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      found += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    }
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void CreateAsARacer(const std::string& folder) {
  uint64_t id = 0;
  ASSERT_TRUE(platform::RandomBytes(&id, sizeof id));
  const std::string name = std::to_string(id);
  test::WriteFile(folder + "/ready-" + name, "");
  ASSERT_TRUE(WaitForFiles(folder, "go", 1));
  test::ScopedEnv env;
  env.Set("TARV_PLATFORM_ROOT", folder + "/root");
  std::string thumbprint, error;
  ASSERT_TRUE(InitServerCertificate(thumbprint, error)) << error;
  test::WriteFile(folder + "/thumbprint-" + name, thumbprint);
}

TEST(ServerCertificate, TwoProcessesCreatingAtOnceMakeOne) {
  if (std::optional<std::string> folder = platform::GetEnv(kRaceFolder)) return CreateAsARacer(*folder);
  namespace fs = std::filesystem;
  test::TempDir race;
  test::ScopedEnv env;
  env.Set(kRaceFolder, race.path());
  const std::vector<std::string> argv = {platform::ProgramPath(),
                                         "--gtest_filter=ServerCertificate.TwoProcessesCreatingAtOnceMakeOne"};
  int status[2] = {-1, -1};
  {
    std::jthread first([&] { platform::RunProgram(argv, status[0]); });
    std::jthread second([&] { platform::RunProgram(argv, status[1]); });
    ASSERT_TRUE(WaitForFiles(race.path(), "ready-", 2));
    test::WriteFile(race.File("go"), "");
  }
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);

  std::vector<std::string> thumbprints;
  for (const fs::directory_entry& entry : fs::directory_iterator(race.path())) {
    if (entry.path().filename().string().starts_with("thumbprint-")) {
      thumbprints.push_back(test::ReadFile(entry.path().string()));
    }
  }
  ASSERT_EQ(thumbprints.size(), 2u);
  EXPECT_EQ(thumbprints[0].size(), 40u);
  EXPECT_EQ(thumbprints[0], thumbprints[1]) << "both processes use the one certificate";

  env.Set("TARV_PLATFORM_ROOT", race.File("root"));
  const std::string store = MachineCertificateFolder();
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(store)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Tarv.key", "Tarv.lock", "Tarv.pem"})) << "one key, no leftovers";
  EXPECT_EQ(fs::status(store + "/Tarv.key").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadCertificateInfo().thumbprint, thumbprints[0]);
  EXPECT_FALSE(fs::exists(UserCertificateFolder() + "/Tarv.pem"));
}

TEST(ServerCertificate, TimesAndDaysLeft) {
  EXPECT_EQ(FormatUtcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcTime(1789201500), "2026-09-12T08:25:00Z");
  const struct {
    int64_t notAfter;
    int64_t now;
    int64_t days;
  } cases[] = {{1825 * kDay, 0, 1825}, {1825 * kDay, 1, 1824}, {kDay - 1, 0, 0}, {100, 100, 0}, {0, kDay + 5, -1}};
  for (const auto& c : cases) EXPECT_EQ(DaysLeft(c.notAfter, c.now), c.days);
}

}  // namespace
}  // namespace tarv::net
