#pragma once

#include <cstdio>
#include <string>

// What the command line asks of the program. With no options every field
// keeps its default and the program starts as it always has.
struct ProgramOptions {
  bool windowed = false;  // the first window is the 640 x 480 one, not full screen
  bool fresh = false;     // the start-up scene is not overwritten by data/saved.phy
  std::string dataDir;    // folder holding data/; empty: the current or the per-user one
  int threads = 0;        // the world step's threads; 0: one per core, at most 8
  bool overlay = true;    // the panel, the hint and the corner lines; off with --no-overlay
  std::string modelFile;  // FILE: a mesh or model loaded and placed at start; empty for none
};

// VARDELIX_NO_OVERLAY set to anything but "" or "0" turns the overlay off,
// as --no-overlay does; the tests that compare pixels set it.
bool overlayAllowedByEnvironment(const char* noOverlayValue);

enum class ParseOutcome { Run, ExitSuccess, ExitUsage };

// The exit status of a command line the program does not understand.
inline constexpr int kUsageExitStatus = 2;

// Reads argv. --help and --version print to `out` and give ExitSuccess; an
// unknown option, a missing value or a second FILE prints one line and a
// hint to `err` and gives ExitUsage.
ParseOutcome parseProgramOptions(int argc, char** argv, ProgramOptions& options, std::FILE* out,
                                 std::FILE* err);
