#include "model/builders.h"

#include <cmath>
#include <vector>

#include "model/neighbour_candidates.h"
#include "model/neighbour_index.h"
#include "world/refusal.h"
#include "world/world.h"

namespace {

constexpr float kTurn = 6.2831855f;  // 2 pi in single precision
// A ring stops once the angle comes within 0.1 of a full turn, so the last
// particle never lands on top of the first.
constexpr double kTurnLimit = double{kTurn} - 0.1;
// The ball's springs: rest at the distance they are made at, no minimum,
// and so far from breaking that the ball squashes rather than tears.
constexpr float kBallMinLength = 0.0f;
constexpr float kBallBreakFactor = 10.7f;
constexpr float kBallStiffness = 1.0f;  // creation multiplies both by 6
constexpr float kBallImpulseStiffness = 1.0f;
// The outer shell sits this far inside the ball's size, the inner shell this
// far inside the outer one.
constexpr float kOuterInset = 5.0f;
constexpr float kShellGap = 10.0f;
// Pairs of the outer shell are tied between these distances (both strict):
// closer ones are neighbours on one ring, farther ones across the ball. The
// inner shell and the cross links only have the upper bound.
constexpr float kOuterLinkMin = 8.0f;
constexpr float kLinkMax = 20.0f;

// Neighbour linking: 4 nearest links for a full-red particle (a placed
// model's), 5 for the others, and 2 to the farthest candidates.
constexpr int kNearestLinksOfRed = 4;
constexpr int kNearestLinks = 5;
constexpr int kFarthestLinks = 2;
constexpr float kNeighbourMinFactor = 0.8f;    // of the rest length; stored, never read
constexpr float kNeighbourBreakFactor = 1.4f;  // tears past 40 % stretch
constexpr float kNeighbourStiffness = 1.0f;
constexpr float kNeighbourImpulseStiffness = 1.0f;
// A red channel of exactly 0.5 marks the particles the add-particle key and
// the emitter make; links to them are drawn in red.
constexpr float kShownRed = 0.5f;
constexpr Color3 kShownColor{1.0f, 0.0f, 0.0f};
constexpr Color3 kHiddenColor{0.0f, 1.0f, 0.0f};

// Particles per ring of each shell, top to bottom. The outer shell is not
// symmetric (6 near the bottom, 8 near the top), and the ball keeps it so.
constexpr int kOuterRings[11] = {1, 8, 14, 20, 23, 25, 23, 20, 14, 6, 1};
constexpr int kInnerRings[9] = {1, 5, 10, 15, 20, 15, 10, 5, 1};

// The positions buildRing creates, in order.
template <typename Emit>
void ringPositions(double x, double y, double z, double radius, int n, Emit emit) {
  if (n < 1) return;  // a zero or negative step would never close the ring
  const float step = kTurn / static_cast<float>(n);
  const float height = static_cast<float>(y);
  float theta = 0.0f;
  do {
    emit(static_cast<float>(x + radius * std::cos(theta)), height,
         static_cast<float>(z + radius * std::sin(theta)));
    theta = theta + step;
  } while (theta < kTurnLimit);
}

template <int N>
void shellPositions(float x, float y, float z, float radius, const int (&counts)[N],
                    std::vector<Vec3>& out) {
  for (int k = 0; k < N; ++k) {
    const float phi = static_cast<float>(k * M_PI / (N - 1));
    ringPositions(x, y + radius * std::cos(phi), z, radius * std::sin(phi), counts[k],
                  [&out](float px, float py, float pz) {
                    out.push_back(Vec3{px, py, pz});
                  });
  }
}

float ballDistance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dz * dz + dy * dy + dx * dx);
}

// Calls link(i, j, d) for every pair the ball ties, in creation order; i and
// j index the ball's own positions, outer shell first.
template <typename Link>
void ballLinks(const std::vector<Vec3>& p, int inner, Link link) {
  const int count = static_cast<int>(p.size());
  for (int i = 0; i < inner; ++i)
    for (int j = i + 1; j < inner; ++j) {
      const float d = ballDistance(p[i], p[j]);
      if (d > kOuterLinkMin && d < kLinkMax) link(i, j, d);
    }
  for (int i = inner; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      const float d = ballDistance(p[i], p[j]);
      if (d < kLinkMax) link(i, j, d);
    }
  for (int i = 0; i < inner; ++i)
    for (int j = inner; j < count; ++j) {
      const float d = ballDistance(p[i], p[j]);
      if (d < kLinkMax) link(i, j, d);
    }
}

void link(World& world, Particle& p, Particle& q, float d) {
  if (world.findSpring(&p, &q)) return;
  const bool shown = p.color.red == kShownRed || q.color.red == kShownRed;
  const Color3 color = shown ? kShownColor : kHiddenColor;
  // A full spring pool or list refuses the spring; the pass goes on.
  world.createSpring(&p, &q, d, kNeighbourMinFactor * d, kNeighbourBreakFactor * d,
                     kNeighbourStiffness, kNeighbourImpulseStiffness, shown ? 1 : 0, color);
}

}  // namespace

void buildRing(World& world, double x, double y, double z, double radius, int n) {
  ringPositions(x, y, z, radius, n,
                [&world](float px, float py, float pz) { world.createParticle(px, py, pz); });
}

void buildBall(World& world, float x, float y, float z, float s) {
  // Positions and links are worked out first, so a ball that does not fit the
  // pools is refused whole instead of left half built.
  const float r1 = s - kOuterInset;
  const float r2 = r1 - kShellGap;
  std::vector<Vec3> positions;
  shellPositions(x, y, z, r1, kOuterRings, positions);
  const int inner = static_cast<int>(positions.size());
  shellPositions(x, y, z, r2, kInnerRings, positions);
  const int count = static_cast<int>(positions.size());

  const int first = world.particleCount;
  if (first + count > kMaxParticles) {
    reportRefusal(Refusal::kParticlePool);
    return;
  }
  int springs = 0;
  std::vector<int> firstList(count, 0);
  std::vector<int> secondList(count, 0);
  ballLinks(positions, inner, [&](int i, int j, float) {
    ++springs;
    ++firstList[i];
    ++secondList[j];
  });
  if (world.springCount + springs > kMaxSprings) {
    reportRefusal(Refusal::kSpringPool);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (firstList[i] > kSpringListCapacity || secondList[i] > kSpringListCapacity) {
      reportRefusal(Refusal::kSpringList);
      return;
    }
  }

  for (const Vec3& p : positions) world.createParticle(p.x, p.y, p.z);
  ballLinks(positions, inner, [&world, first](int i, int j, float d) {
    world.createSpring(&world.particles[first + i], &world.particles[first + j], d, kBallMinLength,
                       d * kBallBreakFactor, kBallStiffness, kBallImpulseStiffness);
  });
}

void linkNeighbours(World& world) {
  // Linking moves no particle, so the positions filed once serve the whole
  // pass.
  static NeighbourIndex index;
  static CandidateList candidates;
  index.build(world);
  for (int pi = 0; pi < world.particleCount; ++pi) {
    Particle& p = world.particles[pi];
    p.spawnPosition = p.position;
    candidates.clear();
    index.forEachNear(
        pi, [] { return candidates.bound(); }, [](int qi, float d2) { candidates.offer(qi, d2); });
    const int nearest = p.color.red == 1.0f ? kNearestLinksOfRed : kNearestLinks;
    candidates.order(nearest);
    const int k = candidates.size();
    for (int m = 0; m < nearest && m < k; ++m)
      link(world, p, world.particles[candidates[m].index], candidates[m].distance);
    for (int m = k - 1; m > k - 1 - kFarthestLinks && m > 0; --m)
      link(world, p, world.particles[candidates[m].index], candidates[m].distance);
  }
}

void releaseFixed(World& world) {
  for (int i = 0; i < world.particleCount; ++i) {
    Particle& p = world.particles[i];
    if (p.fixed) {
      p.fixed = 0;
      p.velocity = Vec3{};
    }
  }
}
