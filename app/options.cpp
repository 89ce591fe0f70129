/*
 * Turns argv into ProgramOptions with getopt_long and tells the caller whether to run or to exit.
 * Options are read first, up to the first word that is not one; what is left may be a single FILE.
 * Every complaint goes through usageError, which prints it and yields the outcome to return.
 * Fields are filled in as the words are read, so after ExitUsage some of them may already have
 * changed.
 */
#include "app/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "world/limits.h"

namespace {

// The thread range 1 to 8 is spelled out here and again in the --threads error, while parseThreads
// checks against kMaxStepThreads. A new limit has to be made in all three.
const char kHelp[] =
    "usage: vardelix [--windowed] [--fresh] [--no-overlay] [--data-dir DIR] [--threads N]\n"
    "                [FILE]\n"
    "\n"
    "Vardelix is a soft-body sandbox: a world of particles joined by springs,\n"
    "stepped in real time and drawn with OpenGL. Springs break when\n"
    "overstretched, textured skins tear, and MilkShape 3D models become soft\n"
    "bodies that you shove around with a push beam.\n"
    "\n"
    "FILE, a mesh file (OBJ, STL, PLY, glTF, Collada, FBX, 3DS, ... or\n"
    "MilkShape 3D), is loaded and placed once the start-up scene is built.\n"
    "\n"
    "Options:\n"
    "  --windowed      start in a 640 x 480 window instead of full screen\n"
    "  --fresh         start from the start-up scene without reading\n"
    "                  data/saved.phy\n"
    "  --no-overlay    no panel, start hint or corner messages (also with\n"
    "                  VARDELIX_NO_OVERLAY=1 in the environment)\n"
    "  --data-dir DIR  work in DIR: read and write DIR/data/... (DIR and the\n"
    "                  installed data are set up there when missing)\n"
    "  --threads N     step the world on N threads, 1 to 8 (by default one per\n"
    "                  core, at most 8); every N gives the same world\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Controls:\n"
    "  W A S D, mouse, arrow keys  walk and look       Space    jump\n"
    "  left / right mouse button   push beam           G        emitter sheds\n"
    "  I K  J L  Y H               move the emitter    F4       add a particle\n"
    "  F1 F2 F3, then F5           load a model, place it\n"
    "  F6  tie near particles      F7  release fixed ones      F8  build a ball\n"
    "  F9  next render preset      F11, 3  dumps to data/debug.txt\n"
    "  Page Up / Page Down         more / fewer world steps per frame\n"
    "  P   save the world to data/saved.phy: every later start begins from it\n"
    "  R   read data/saved.phy back\n"
    "  F12 leave full screen for a 640 x 480 window       Escape   quit\n"
    "  Tab the panel: every command, the render flags, stats and mesh files\n"
    "  Pause or B  pause and resume    N  one frame's steps while paused\n"
    "  Home  restart from the start-up scene, without data/saved.phy\n"
    "  middle button (or Ctrl + left)  take hold of a particle and pull it\n"
    "  V   pin or unpin the particle held      C   screenshot\n"
    "  Drop a mesh file on the window to load and place it.\n"
    "\n"
    "Files:\n"
    "  Everything is read from and written to data/ in one folder: DIR of\n"
    "  --data-dir; else the current folder when it holds data/; else the\n"
    "  per-user folder $XDG_DATA_HOME/vardelix (by default\n"
    "  ~/.local/share/vardelix). The installed data is copied into a chosen\n"
    "  folder where it is missing; a file already there is never replaced.\n"
    "  Read: data/model/*.ms3d with their textures, data/texture/brick.bmp,\n"
    "  data/texture/atom.tga, data/saved.phy (at start and with R).\n"
    "  Written: data/saved.phy (P), data/debug.txt, data/outer.txt,\n"
    "  data/placementTest.txt, data/debugLog.txt; data/screenshots/ (C) and\n"
    "  data/overlay.txt (the overlay's recent files and first-start hint).\n";

// Long options only; the values given back are the cases below.
enum OptionCode : int {
  // The codes share one int with getopt_long's own answers, -1, ':' and '?', so they must stay
  // clear of those. They also have to stay below the space character: for a flag given a value it
  // does not take, such as --fresh=1, getopt_long leaves the flag's code in optopt, and the
  // default case below would take a larger one for a short option's letter.
  kWindowed = 1,
  kFresh,
  kDataDir,
  kThreads,
  kHelpCode,
  kVersion,
  kNoOverlay
};

// The null pointer in the third column makes getopt_long return the code itself instead of storing
// it. The row of nulls ends the table.
const option kOptions[] = {
    {"windowed", no_argument, nullptr, kWindowed},      {"fresh", no_argument, nullptr, kFresh},
    {"data-dir", required_argument, nullptr, kDataDir}, {"help", no_argument, nullptr, kHelpCode},
    {"threads", required_argument, nullptr, kThreads},  {"version", no_argument, nullptr, kVersion},
    {"no-overlay", no_argument, nullptr, kNoOverlay},   {nullptr, 0, nullptr, 0},
};

// Returns the outcome so that a caller can report and leave in one statement.
ParseOutcome usageError(std::FILE* err, const char* what, const char* argument) {
  std::fprintf(err, "vardelix: %s '%s'\nTry 'vardelix --help'.\n", what, argument);
  return ParseOutcome::ExitUsage;
}

// A whole number from 1 to kMaxStepThreads, or 0.
int parseThreads(const char* text) {
  // 0 can stand for failure because it is outside the range. "abc" leaves end at the start, "4x"
  // leaves it on the x, and a number too big for a long sets errno, which strtol does not clear by
  // itself. The range is checked on the long, before the cast could cut it.
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxStepThreads) return 0;
  return static_cast<int>(value);
}

}  // namespace

ParseOutcome parseProgramOptions(int argc, char** argv, ProgramOptions& options, std::FILE* out,
                                 std::FILE* err) {
  // getopt keeps its place in globals: 0 starts it over (and lets tests parse
  // more than once). Its own messages are replaced by ours.
  optind = 0;
  opterr = 0;
  // "+" stops at the first word that is no option: FILE, which must come
  // last; ":" tells a missing value from an unknown option.
  int code;
  while ((code = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1) {
    switch (code) {
      case kWindowed:
        options.windowed = true;
        break;
      case kFresh:
        options.fresh = true;
        break;
      case kNoOverlay:
        options.overlay = false;
        break;
      case kDataDir:
        // An empty dataDir means that no folder was asked for, so an empty value has to be refused
        // here or it would pass unnoticed as the default.
        if (optarg[0] == '\0') return usageError(err, "--data-dir needs a folder, not", optarg);
        options.dataDir = optarg;
        break;
      case kThreads:
        options.threads = parseThreads(optarg);
        // In the options 0 means one thread per core, so a bad number must end the parse and not
        // be left to run.
        if (options.threads == 0)
          return usageError(err, "--threads needs a whole number from 1 to 8, not", optarg);
        break;
      case kHelpCode:
        std::fputs(kHelp, out);
        return ParseOutcome::ExitSuccess;
      case kVersion:
        std::fprintf(out, "vardelix %s\n", VARDELIX_VERSION);
        return ParseOutcome::ExitSuccess;
      case ':':
        // optind is already past the option that lacks its value: for "vardelix --threads" it is
        // 2, and argv[1] is quoted.
        return usageError(err, "a value is missing after", argv[optind - 1]);
      default: {
        // A short option has no word of its own to quote when it sits in a
        // group such as -xv; a long one is the word just passed.
        if (optopt > ' ') {
          // For -xv optopt is 'x', and the message quotes -x.
          const char shortOption[3] = {'-', static_cast<char>(optopt), '\0'};
          return usageError(err, "unknown option", shortOption);
        }
        return usageError(err, "unknown option", argv[optind - 1]);
      }
    }
  }
  if (optind < argc) {
    if (argv[optind][0] == '\0') return usageError(err, "FILE needs a name, not", argv[optind]);
    // Stepping past FILE leaves optind at the first word too many. With "a.obj --fresh" parsing
    // stopped at a.obj, so --fresh is reported below as unexpected and not read as an option.
    options.modelFile = argv[optind++];
  }
  if (optind < argc) return usageError(err, "unexpected argument", argv[optind]);
  return ParseOutcome::Run;
}

// Null stands for a variable that is not set. The comparison is with the exact text "0", so "00"
// or "false" turns the overlay off.
bool overlayAllowedByEnvironment(const char* noOverlayValue) {
  return noOverlayValue == nullptr || noOverlayValue[0] == '\0' ||
         std::string(noOverlayValue) == "0";
}
