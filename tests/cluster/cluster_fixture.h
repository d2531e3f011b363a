/*
 * Gives the cluster tests a common starting state and helpers for the summaries, requests and keys
 * they send in. The cluster state and the clock are process-wide, so ClusterTest resets them both
 * before and after a test.
 */
#pragma once

// A cluster with a store in a scratch folder and a fixed clock, reset for
// every test, and summaries made in memory.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "analysis/summary_file.h"
#include "cluster/cluster_state.h"
#include "config/keys.h"
#include "core/files.h"
#include "net/http_message.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"
#include "tests/support/log_bytes.h"

namespace tarv::net::test {

// In seconds, 2027-01-15T08:00:00Z; the test clock takes milliseconds, hence the factor of 1000 in
// SetUp.
inline constexpr int64_t kNow = 1'800'000'000;
inline constexpr char kServerKey[] = "SERVERKEY";

inline std::string SummaryOf(const std::string& machine, const std::string& site, const std::string& file,
                             uint64_t lines = 10, int64_t madeAt = kNow - 60) {
  Analysis analysis;
  analysis.lines = lines;
  ScanStats stats;
  SummaryHeader header;
  header.machine = machine;
  header.site = site;
  header.fileName = file;
  header.madeAt = madeAt;
  std::string bytes;
  // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns a
  // string.
  EXPECT_TRUE(WriteSummary(analysis, tarv::test::WithLogBytes(stats), header, bytes));
  return bytes;
}

inline HttpRequest Post(const std::string& body, const std::string& key = kServerKey) {
  HttpRequest request;
  request.method = "POST";
  request.body = body;
  request.headers["x-tarv-token"] = key;
  return request;
}

// An agent key issued by pairing to `machine`.
inline void IssueAgentKey(const std::string& key, const std::string& machine) {
  std::string error;
  ASSERT_TRUE(UpsertAgentKey({machine + ":7788", key, "", machine}, error)) << error;
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting(kNow * 1000);
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster() = ClusterState();
    // Set after the reset, which would otherwise wipe it.
    Cluster().store = store_.path();
  }
  void TearDown() override {
    platform::ResetClock();
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster() = ClusterState();
  }

  std::string StorePath(const std::string& relative) const { return store_.File(relative); }

  // GoogleTest builds a new fixture object for each test, so each one gets its own folder.
  tarv::test::TempDir store_;
};

}  // namespace tarv::net::test
