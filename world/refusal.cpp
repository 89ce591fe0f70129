/*
 * Builds the text of a refusal or failed save and hands it to stderr, a diagnostics file or the
 * listener, depending on the kind. The report functions share one process-wide listener, reached
 * through tellRefusalListener, which does nothing while none is set.
 */
#include "world/refusal.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool reported[static_cast<int>(Refusal::kCount)] = {};
RefusalListener listener = nullptr;

// Indexed by the enum value, so the texts must stay in the order of Refusal's enumerators.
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
  // Comes before the early return, so repeats that stderr skips still reach the listener.
  tellRefusalListener(messages[k]);
  if (reported[k]) return;
  reported[k] = true;
  std::fprintf(stderr, "vardelix: %s\n", messages[k]);
}

void reportSnapshotRefused(std::FILE* diagnostics, const char* format, ...) {
  if (!diagnostics && !listener) return;
  // Formatted first and written in one call: the debug file is unbuffered.
  char line[220];
  const int prefix = std::snprintf(line, sizeof line, "snapshot refused: ");
  va_list args;
  va_start(args, format);
  // The prefix takes 18 of the 220 bytes, leaving 201 characters for the reason and one for the
  // terminator; a longer reason is cut.
  std::vsnprintf(line + prefix, sizeof line - prefix, format, args);
  va_end(args);
  if (diagnostics) std::fprintf(diagnostics, "%s\n", line);
  tellRefusalListener(line);
}

void reportSaveFailed(std::FILE* diagnostics, const char* path, const char* reason) {
  std::fprintf(stderr, "vardelix: could not save %s: %s\n", path, reason);
  if (diagnostics) std::fprintf(diagnostics, "could not save %s\n", path);
  char line[300];
  // Only this copy is cut, at 299 characters; stderr got the full text.
  std::snprintf(line, sizeof line, "could not save %s: %s", path, reason);
  tellRefusalListener(line);
}

void setRefusalListener(RefusalListener l) {
  // Replaces the previous listener; nullptr turns the calls off.
  listener = l;
}

void tellRefusalListener(const char* line) {
  if (listener) listener(line);
}
