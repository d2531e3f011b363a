/*
 * Gives tests temporary folders, file helpers and reversible environment changes, and hooks
 * process-wide setup into gtest. The two constants at the end register environments during static
 * initialisation, so linking this code in is enough and no test calls it. Before the first test,
 * gtest runs their SetUp: one points TARV_PLATFORM_ROOT at a temporary folder, the other adds the
 * listener that resets clock and faults after each test.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fault.h"

namespace tarv::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarv-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which would end the process
  // from a destructor.
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TestData(std::string_view name) { return std::string(TARV_TEST_DATA) + "/" + std::string(name); }

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

int RunCommand(const std::string& command) { return std::system(command.c_str()); }

namespace {

void ApplyEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  // Newest first, so repeated sets of one name unwind: unset, then "1", then "2" saves nullopt and
  // "1"; restoring "1" and then nullopt leaves it unset.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) ApplyEnv(it->first, it->second);
}

void ScopedEnv::Set(const std::string& name, std::optional<std::string> value) {
  saved_.emplace_back(name, platform::GetEnv(name));
  ApplyEnv(name, value);
}

namespace {

// Every test process works below a platform root of its own, and every test
// starts with the real clock and no armed faults.
class PlatformRootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    setenv("TARV_PLATFORM_ROOT", root_->path().c_str(), 1);
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<TempDir> root_;
};

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    platform::ResetClock();
    platform::ClearFaults();
  }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new PlatformRootEnvironment);
  return true;
}();

// Listeners can only be added once gtest is initialised; an environment's
// SetUp runs late enough.
class ListenerInstaller : public ::testing::Environment {
 public:
  void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests); }
};

[[maybe_unused]] const bool listenerRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new ListenerInstaller);
  return true;
}();

}  // namespace
}  // namespace tarv::test
