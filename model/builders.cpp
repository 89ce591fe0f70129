#include "model/builders.h"

#include <cmath>
#include <vector>

#include "world/refusal.h"
#include "world/world.h"

namespace {

constexpr float kTurn = 6.2831855f;
// A ring stops once the angle comes within 0.1 of a full turn, so the last
// particle never lands on top of the first.
constexpr double kTurnLimit = double{kTurn} - 0.1;
constexpr float kBallBreakFactor = 10.7f;
constexpr int kCandidateCapacity = 500;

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
      if (d > 8.0f && d < 20.0f) link(i, j, d);
    }
  for (int i = inner; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      const float d = ballDistance(p[i], p[j]);
      if (d < 20.0f) link(i, j, d);
    }
  for (int i = 0; i < inner; ++i)
    for (int j = inner; j < count; ++j) {
      const float d = ballDistance(p[i], p[j]);
      if (d < 20.0f) link(i, j, d);
    }
}

struct Candidate {
  int index;
  float distance;
};

void link(Particle& p, Particle& q, float d) {
  if (world.findSpring(&p, &q)) return;
  const bool shown = p.color.red == 0.5f || q.color.red == 0.5f;
  const Color3 color = shown ? Color3{1.0f, 0.0f, 0.0f} : Color3{0.0f, 1.0f, 0.0f};
  // A full spring pool or list refuses the spring; the pass goes on.
  world.createSpring(&p, &q, d, 0.8f * d, 1.4f * d, 1.0f, 1.0f, shown ? 1 : 0, color);
}

}  // namespace

void buildRing(double x, double y, double z, double radius, int n) {
  ringPositions(x, y, z, radius, n,
                [](float px, float py, float pz) { world.createParticle(px, py, pz); });
}

void buildBall(float x, float y, float z, float s) {
  // Positions and links are worked out first, so a ball that does not fit the
  // pools is refused whole instead of left half built.
  const float r1 = s - 5.0f;
  const float r2 = r1 - 10.0f;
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
  ballLinks(positions, inner, [first](int i, int j, float d) {
    world.createSpring(&world.particles[first + i], &world.particles[first + j], d, 0.0f,
                       d * kBallBreakFactor, 1.0f, 1.0f);
  });
}

void linkNeighbours() {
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
      if (!(d2 > 0.0f && d2 < 100.0f)) continue;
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
    for (int i = 0; i < k; ++i) {
      float smallest = 999999999999.0f;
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
    const int nearest = p.color.red == 1.0f ? 4 : 5;
    for (int m = 0; m < nearest && m < k; ++m)
      link(p, world.particles[candidates[m].index], candidates[m].distance);
    for (int m = k - 1; m > k - 3 && m > 0; --m)
      link(p, world.particles[candidates[m].index], candidates[m].distance);
  }
}

void releaseFixed() {
  for (int i = 0; i < world.particleCount; ++i) {
    Particle& p = world.particles[i];
    if (p.fixed) {
      p.fixed = 0;
      p.velocity = Vec3{};
    }
  }
}
