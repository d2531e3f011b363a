#include <cstdio>
#include <cstring>

#include "core/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
    std::printf("%s %s\n", tarv::kProductName, tarv::kVersion);
    return 0;
  }
  std::fprintf(stderr, "Tarv: this build only answers --version yet.\n");
  return 2;
}
