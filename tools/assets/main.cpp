// vardelix-assets: writes the program's whole data folder as DIR/data/...
#include <getopt.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/assets/icon.h"
#include "tools/assets/models.h"
#include "tools/assets/textures.h"

namespace {

// The exit statuses promised here come from usageError (2) and from the failure returns in
// writeDataFolder and main (1); change them together.
const char kHelp[] =
    "usage: vardelix-assets [--icon FILE] [DIR]\n"
    "\n"
    "Writes the data folder of vardelix as DIR/data/...: the brick floor\n"
    "(data/texture/brick.bmp), the particle sprite (data/texture/atom.tga) and\n"
    "four models with their skins (data/model/gman, character, Blue and Green).\n"
    "Everything is made procedurally; every run writes the same bytes. Files of\n"
    "the same names are replaced; others, such as a saved data/saved.phy, are\n"
    "left alone. Then `vardelix --data-dir DIR` (or vardelix started in DIR)\n"
    "runs on it.\n"
    "\n"
    "  --icon FILE  also write the program's icon, an SVG picture, to FILE\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be written, 2 on a bad\n"
    "argument.\n";

// Starts at 1 and stays small, so no code collides with getopt_long's own returns: -1, ':' and
// '?'.
enum OptionCode : int { kIcon = 1, kHelpCode, kVersion };

// A null flag pointer makes getopt_long return the last field as its result. The all-zero entry
// ends the table.
const option kOptions[] = {
    {"icon", required_argument, nullptr, kIcon},
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Joins the two strings with nothing between them, so a message that takes an argument must end in
// a space. Returns the exit status for main to pass on.
int usageError(const char* what, const char* argument) {
  std::fprintf(stderr, "vardelix-assets: %s%s\nTry 'vardelix-assets --help'.\n", what, argument);
  return 2;
}

// Folders come first because the model writers' fopen does not create them. Existing folders are
// no error. The first failure stops the run, and files already written stay.
int writeDataFolder(const std::string& root) {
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

}  // namespace

int main(int argc, char** argv) {
  const char* icon = nullptr;
  // Silences getopt's own messages, as usageError prints them.
  opterr = 0;
  int code;
  // The '+' stops parsing at the first operand, so options must precede DIR: "out --icon a.svg"
  // counts as three operands and is refused. The ':' makes a missing value return ':' instead of
  // '?'.
  while ((code = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1) {
    switch (code) {
      case kIcon:
        icon = optarg;
        break;
      case kHelpCode:
        std::fputs(kHelp, stdout);
        return 0;
      case kVersion:
        std::printf("vardelix-assets %s\n", VARDELIX_VERSION);
        return 0;
      case ':':
        return usageError("a value is missing after ", argv[optind - 1]);
      default:
        return usageError("unknown option ", argv[optind - 1]);
    }
  }
  const int folders = argc - optind;
  if (folders > 1) return usageError("give one folder, not also ", argv[optind + 1]);
  // No folder is fine when an icon was asked for; then only the icon is written.
  if (folders == 0 && !icon) return usageError("give the folder to write data/ into", "");

  // A failed icon ends the run before the data folder is touched.
  if (icon && !writeIcon(icon)) {
    std::fprintf(stderr, "vardelix-assets: cannot write the icon %s\n", icon);
    return 1;
  }
  return folders == 1 ? writeDataFolder(argv[optind]) : 0;
}
