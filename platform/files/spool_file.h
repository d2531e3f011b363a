#pragma once

// A file that a body is written to piece by piece as it arrives, so that its
// bytes wait on disk rather than in memory. It is removed when dropped unless
// it was kept.

#include <cstddef>
#include <string>

namespace tarv::platform {

class SpoolFile {
 public:
  SpoolFile() = default;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  ~SpoolFile();

  // Makes a new file for its owner alone in `folder`, under a name no other
  // file has. False with a word in `error`.
  bool Create(const std::string& folder, std::string& error);
  // Writes all of `bytes`; false when the disk took less.
  bool Write(const char* bytes, size_t length);
  // Closes the file and hands it over: it is no longer removed when this
  // ends. Its name stays in path().
  void Keep();
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
};

}  // namespace tarv::platform
