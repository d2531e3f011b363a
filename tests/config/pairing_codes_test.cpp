/*
 * Checks the pairing codes that are made, listed and redeemed once through the key store file. The
 * clock is set by hand, so each test moves it to an exact second and compares what the calls
 * return with what the file holds. Listing leaves expired entries in the file, while a saved
 * creation or redemption drops them. The last test makes random numbers and file writes fail to
 * show that no code is given out or accepted without being saved.
 */
#include "config/pairing_codes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "config/key_store_text.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "tests/config/key_store_fixture.h"

namespace tarv {
namespace {

using test::KeyStoreTest;
using test::ReadFile;

// In seconds, as the stored expiry times are; the test clock takes milliseconds, hence the factor
// 1000 at each call.
constexpr int64_t kNow = 1900000000;

class PairingTest : public KeyStoreTest {
 protected:
  PairingTest() { platform::SetClockForTesting(kNow * 1000); }
};

TEST_F(PairingTest, CodeCountsUntilTheSecondItExpiresAndOnlyOnce) {
  std::string error;
  std::string code = CreatePairingCode(10, "web07", error);
  ASSERT_EQ(code.size(), 20u) << error;
  std::string note;
  // Ten minutes are 600 seconds, so the code is already closed at kNow + 600 and still open at
  // kNow + 599. Trying the late moment first also shows that a refusal does not use the code up.
  platform::SetClockForTesting((kNow + 600) * 1000);
  EXPECT_FALSE(RedeemPairingCode(code, note));
  EXPECT_EQ(note, "");
  platform::SetClockForTesting((kNow + 599) * 1000);
  std::string lower = code;
  // The cast to unsigned char is required: std::tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_FALSE(RedeemPairingCode(lower, note));
  EXPECT_FALSE(RedeemPairingCode("", note));
  EXPECT_TRUE(RedeemPairingCode(code, note));
  EXPECT_EQ(note, "web07");
  EXPECT_FALSE(RedeemPairingCode(code, note));
}

TEST_F(PairingTest, CodeOfNoMinutesIsNeverOpen) {
  std::string error;
  // The code is made, but its expiry is not after the present moment, so it can be neither
  // redeemed nor listed.
  for (int minutes : {0, -5}) {
    std::string code = CreatePairingCode(minutes, "", error);
    ASSERT_FALSE(code.empty()) << error;
    std::string note;
    EXPECT_FALSE(RedeemPairingCode(code, note)) << minutes;
  }
  EXPECT_TRUE(ListPairingCodes().empty());
}

TEST_F(PairingTest, MakingACodeDropsExpiredOnesAndKeepsOrder) {
  std::string error;
  std::string first = CreatePairingCode(1, "first", error);
  std::string second = CreatePairingCode(60, "second", error);
  std::string third = CreatePairingCode(30, "third", error);
  // "first" lasted one minute and expires at exactly this second. The other two keep the order
  // they were made in, although "third" expires before "second".
  platform::SetClockForTesting((kNow + 60) * 1000);
  // Expired but still in the file: not listed.
  EXPECT_EQ(ListPairingCodes(), (std::vector<PairingCode>{{second, kNow + 3600, "second"}, {third, kNow + 1800, "third"}}));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.pairing.size(), 3u);

  // Creating saves the list, and that is when "first" leaves the file. The new expiry counts from
  // the moved clock: 60 + 5 × 60 seconds after kNow.
  std::string fourth = CreatePairingCode(5, "fourth", error);
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_EQ(store.pairing, (std::vector<PairingCode>{{second, kNow + 3600, "second"},
                                                     {third, kNow + 1800, "third"},
                                                     {fourth, kNow + 60 + 300, "fourth"}}));
}

TEST_F(PairingTest, UnknownCodeLeavesTheFileByteForByte) {
  std::string error;
  CreatePairingCode(1, "old", error);
  std::string open = CreatePairingCode(60, "open", error);
  // "old" has expired by now, so a rewrite after the failed attempt would drop it and change the
  // bytes.
  platform::SetClockForTesting((kNow + 120) * 1000);
  const std::string before = ReadFile(KeysPath());
  std::string note = "kept";
  EXPECT_FALSE(RedeemPairingCode("AAAAAAAAAAAAAAAAAAAA", note));
  EXPECT_EQ(note, "kept");
  EXPECT_EQ(ReadFile(KeysPath()), before);

  // A redemption drops the expired entries with it.
  EXPECT_TRUE(RedeemPairingCode(open, note));
  KeyStore store;
  ASSERT_TRUE(LoadKeyStore(store));
  EXPECT_TRUE(store.pairing.empty());
}

TEST_F(PairingTest, RepeatedCodeGivesTheLastOpenNoteAndGoesWhole) {
  KeyStore store;
  // Entries one and four are open and the later one gives the note, "last"; the expired one does
  // not count. All three entries of that code go, or the code could be redeemed again.
  store.pairing = {{"DUPCODE", kNow + 100, "first"}, {"DUPCODE", kNow - 1, "expired"},
                   {"OTHER", kNow + 100, "other"},   {"DUPCODE", kNow + 50, "last"}};
  std::string error;
  ASSERT_TRUE(SaveKeyStore(store, error)) << error;
  std::string note;
  EXPECT_TRUE(RedeemPairingCode("DUPCODE", note));
  EXPECT_EQ(note, "last");
  EXPECT_EQ(ListPairingCodes(), (std::vector<PairingCode>{{"OTHER", kNow + 100, "other"}}));
}

TEST_F(PairingTest, FailuresMakeNoCode) {
  platform::InjectFault(platform::FaultPoint::Random, 0, EIO);
  std::string error;
  EXPECT_EQ(CreatePairingCode(60, "", error), "");
  EXPECT_EQ(error, "no random number available");
  EXPECT_FALSE(std::filesystem::exists(KeysPath()));

  platform::ClearFaults();
  // Saved before the fault is set, so that the later failure hits its removal and not its making.
  std::string code = CreatePairingCode(60, "", error);
  platform::InjectFault(platform::FaultPoint::Rename, 0, EIO);
  EXPECT_EQ(CreatePairingCode(60, "", error), "");
  EXPECT_EQ(error, "cannot write " + KeysPath() + " (ioError)");
  // A code whose removal was not saved is not redeemed.
  platform::InjectFault(platform::FaultPoint::Rename, 0, EIO);
  std::string note;
  EXPECT_FALSE(RedeemPairingCode(code, note));
  platform::ClearFaults();
  // The failed attempt left the entry in the file, so the same code works once saving does.
  EXPECT_TRUE(RedeemPairingCode(code, note));
}

}  // namespace
}  // namespace tarv
