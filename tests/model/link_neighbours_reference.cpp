/*
 * Joins each particle by springs to its nearest neighbours and to the two farthest ones within 10
 * units. For each particle in pool order it gathers candidates, sorts them by distance and passes
 * the chosen ones to link, which skips pairs already joined. Pool order therefore decides both the
 * order of the springs and which end comes first.
 */
#include "tests/model/link_neighbours_reference.h"

#include <cmath>

namespace {

// Compared with squared distances, so the square root is taken only for pairs inside 10 units.
constexpr float kNeighbourRadiusSquared = 100.0f;
constexpr int kCandidateCapacity = 500;
constexpr float kNoCandidateYet = 999999999999.0f;
constexpr int kNearestLinksOfRed = 4;
constexpr int kNearestLinks = 5;
constexpr int kFarthestLinks = 2;
constexpr float kNeighbourMinFactor = 0.8f;
constexpr float kNeighbourBreakFactor = 1.4f;
constexpr float kShownRed = 0.5f;
constexpr Color3 kShownColor{1.0f, 0.0f, 0.0f};
constexpr Color3 kHiddenColor{0.0f, 1.0f, 0.0f};

struct Candidate {
  int index;
  float distance;
};

void link(World& world, Particle& p, Particle& q, float d) {
  // A pair is met from both ends, and a near neighbour can also be among the farthest, so an
  // existing spring is left as it is.
  if (world.findSpring(&p, &q)) return;
  const bool shown = p.color.red == kShownRed || q.color.red == kShownRed;
  const Color3 color = shown ? kShownColor : kHiddenColor;
  world.createSpring(&p, &q, d, kNeighbourMinFactor * d, kNeighbourBreakFactor * d, 1.0f, 1.0f,
                     shown ? 1 : 0, color);
}

}  // namespace

void linkNeighboursReference(World& world) {
  // Refilled from the start for each particle, so only the first k entries are valid. Being
  // static, it is shared between calls.
  static Candidate candidates[kCandidateCapacity];
  for (int pi = 0; pi < world.particleCount; ++pi) {
    Particle& p = world.particles[pi];
    p.spawnPosition = p.position;
    int k = 0;
    const int count = world.particleCount;
    for (int qi = 0; qi < count; ++qi) {
      const Particle& q = world.particles[qi];
      const float dx = p.position.x - q.position.x;
      const float dy = p.position.y - q.position.y;
      const float dz = p.position.z - q.position.z;
      const float d2 = dz * dz + dy * dy + dx * dx;
      // A distance of zero rules out the particle itself and others at the same place; exactly 10
      // is outside.
      if (!(d2 > 0.0f && d2 < kNeighbourRadiusSquared)) continue;
      const float d = std::sqrt(d2);
      if (k < kCandidateCapacity) {
        candidates[k++] = Candidate{qi, d};
        continue;
      }
      // A full list keeps the nearest: the new one replaces the farthest.
      int farthest = 0;
      for (int m = 1; m < k; ++m)
        if (candidates[m].distance > candidates[farthest].distance) farthest = m;
      if (d < candidates[farthest].distance) candidates[farthest] = Candidate{qi, d};
    }
    // Selection sort, nearest first. The strict comparison takes the earliest of equal entries.
    for (int i = 0; i < k; ++i) {
      float smallest = kNoCandidateYet;
      int at = i;
      for (int m = i; m < k; ++m)
        if (candidates[m].distance < smallest) {
          smallest = candidates[m].distance;
          at = m;
        }
      const Candidate swap = candidates[i];
      candidates[i] = candidates[at];
      candidates[at] = swap;
    }
    // Only a red value of exactly 1 lowers the number of nearest links to four.
    const int nearest = p.color.red == 1.0f ? kNearestLinksOfRed : kNearestLinks;
    for (int m = 0; m < nearest && m < k; ++m)
      link(world, p, world.particles[candidates[m].index], candidates[m].distance);
    // Works back from the far end and never takes position 0. With k = 3 it visits 2 and 1, which
    // the nearest pass has already linked.
    for (int m = k - 1; m > k - 1 - kFarthestLinks && m > 0; --m)
      link(world, p, world.particles[candidates[m].index], candidates[m].distance);
  }
}
