#pragma once

#include <cstdio>

// How the particle world tells its user that it refused something: one
// function for each kind of refusal, each writing where a user looks for it.

// Creation past a fixed capacity is refused (the caller gets none or false).
// Each kind of refusal is reported once per process on stderr, so a caller
// looping against a full pool does not flood the terminal.
enum class Refusal {
  kParticlePool,
  kSpringPool,
  kSpringList,
  kTrianglePool,
  kTrianglesPerSpring,
  kTextureGroups,
  kBodyRegistry,
  kCellOutsideGrid,
  kCount,
};

void reportRefusal(Refusal kind);

// A snapshot that loading refused: one line "snapshot refused: <reason>" in
// the loading world's diagnostics file, nothing while it has none. The
// reason is a printf format.
__attribute__((format(printf, 2, 3))) void reportSnapshotRefused(std::FILE* diagnostics,
                                                                 const char* format, ...);

// A save that did not happen: "could not save <path>" in the diagnostics
// file (when there is one), and the path with its reason on stderr, since a
// full disk can take the diagnostics file down with the save.
void reportSaveFailed(std::FILE* diagnostics, const char* path, const char* reason);

// Whoever shows refusals to the user besides stderr and the files above (the
// program's overlay); none by default. It hears of every refusal, also those
// stderr was told of once already, as the line the user reads; the text
// lasts only for the call. It must not allocate: the step refuses too.
using RefusalListener = void (*)(const char* line);
void setRefusalListener(RefusalListener listener);
// Hands a refusal made outside this file (a placement) to the listener.
void tellRefusalListener(const char* line);
