#include "world/refusal.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool reported[static_cast<int>(Refusal::kCount)] = {};

const char* const messages[static_cast<int>(Refusal::kCount)] = {
    "particle pool full (5000): further particles are refused",
    "spring pool full (20000): further springs are refused",
    "spring list of a particle full (200): further springs on it are refused",
    "skin triangle pool full (50000): further triangles are refused",
    "spring already edges 10 skin triangles: further triangles on it are refused",
    "texture groups full (300): further groups are refused",
    "body registry full (300) or no body given: the registration is refused",
    "cell outside the grid: the particle is not filed",
};

}  // namespace

void reportRefusal(Refusal kind) {
  int k = static_cast<int>(kind);
  if (reported[k]) return;
  reported[k] = true;
  std::fprintf(stderr, "vardelix: %s\n", messages[k]);
}

void reportSnapshotRefused(std::FILE* diagnostics, const char* format, ...) {
  if (!diagnostics) return;
  // Formatted first and written in one call: the debug file is unbuffered.
  char reason[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  std::fprintf(diagnostics, "snapshot refused: %s\n", reason);
}

void reportSaveFailed(std::FILE* diagnostics, const char* path, const char* reason) {
  std::fprintf(stderr, "vardelix: could not save %s: %s\n", path, reason);
  if (diagnostics) std::fprintf(diagnostics, "could not save %s\n", path);
}
