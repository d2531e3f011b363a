#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/key_store.h"
#include "tests/support/test_support.h"

namespace tarv::test {

// Every test works in a platform root of its own: its own data folder,
// keys.json, machine key and settings key.
class KeyStoreTest : public ::testing::Test {
 protected:
  KeyStoreTest() {
    env_.Set("TARV_PLATFORM_ROOT", root_.path());
    env_.Set("TARV_KEYS", std::nullopt);
  }

  // The file's bytes; "<missing>" when it is not there.
  static std::string Bytes(const std::string& path) {
    return std::filesystem::exists(path) ? ReadFile(path) : std::string("<missing>");
  }

  TempDir root_;
  ScopedEnv env_;
};

}  // namespace tarv::test
