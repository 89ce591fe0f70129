// vardelix-assets DIR: writes the program's whole data folder as DIR/data/...
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/assets/models.h"
#include "tools/assets/textures.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: vardelix-assets DIR\n  writes the data folder as DIR/data/...\n");
    return argc == 2 ? 0 : 2;
  }
  const std::string root = argv[1];
  std::error_code ec;
  for (const char* sub : {"/data/texture", "/data/model"}) {
    std::filesystem::create_directories(root + sub, ec);
    if (ec) {
      std::fprintf(stderr, "vardelix-assets: cannot create %s%s: %s\n", root.c_str(), sub,
                   ec.message().c_str());
      return 1;
    }
  }
  if (!writeTextures(root)) {
    std::fprintf(stderr, "vardelix-assets: writing the textures failed\n");
    return 1;
  }
  if (!writeModels(root)) {
    std::fprintf(stderr, "vardelix-assets: writing the models failed\n");
    return 1;
  }
  return 0;
}
