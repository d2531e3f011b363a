#include <cstdio>
#include <cstring>

#include "core/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", tarv::kProductName, tarv::kVersion);
    return 0;
  }
  std::fprintf(stderr, "tarv-update: no installer steps in this build yet.\n");
  return 2;
}
