#include "world/refusal.h"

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
