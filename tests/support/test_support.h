#pragma once

#include <string>
#include <string_view>

namespace tarv::test {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// A fixture file of tests/data.
std::string TestData(std::string_view name);

// Writes bytes to a file, creating missing folders; fails the test on error.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

// Runs a command through the shell (tests only: fixtures made by real tools);
// returns its exit status.
int RunCommand(const std::string& command);

}  // namespace tarv::test
