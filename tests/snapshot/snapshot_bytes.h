/*
 * Turns plain structs describing a scene into the exact bytes of a snapshot, and patches single
 * integers in the result. A test edits a SnapshotPlan, calls its bytes(), and may then overwrite a
 * field at an offset that call recorded. Plans refer to each other by index, with -1 for none, and
 * nothing here checks them, so inconsistent files can be built on purpose.
 */
#pragma once

// Builds snapshot files byte by byte, independently of the writer, so reader
// tests state the layout themselves.

#include <cstdint>
#include <optional>
#include <vector>

#include "world/bytes.h"
#include "world/vec3.h"

// Defaults describe a lone, active, movable particle at the origin, with the matching cell 1, 1, 1
// and no springs. A spring index in either list should also name this particle at the matching
// end, or the loader refuses the file.
struct ParticlePlan {
  Vec3 position;
  Vec3 velocity;
  Vec3 impulse;
  std::uint8_t active = 1;
  std::uint8_t visible = 1;
  Color3 color{0.0f, 1.0f, 0.0f};
  float size = 10.0f;
  std::uint8_t fixed = 0;
  int cell[3] = {1, 1, 1};
  std::uint8_t spawnCheck = 0;
  Vec3 spawnPosition;
  std::vector<int> asFirst;
  std::vector<int> asSecond;
  std::optional<int> springCount;  // none: the sum of the two lists
  int nextInCell = -1;
  int minSprings = 0;
  std::uint8_t collapsed = 0;
};

// An active spring needs both ends set, with `first` the lower index; the default -1 ends suit
// only an inactive one.
struct SpringPlan {
  std::vector<int> triangles;
  float restLength = 10.0f;
  float minLength = 8.0f;
  float breakLength = 12.0f;
  float stiffness = 6.0f;
  float impulseStiffness = 6.0f;
  std::uint8_t active = 1;
  std::uint8_t visible = 0;
  Color3 color{0.0f, 1.0f, 0.0f};
  int first = -1;
  int second = -1;
};

struct TrianglePlan {
  float texS[3] = {0.0f, 1.0f, 0.0f};
  float texT[3] = {0.0f, 0.0f, 1.0f};
  int edges[3] = {-1, -1, -1};
  int corners[3] = {0, 0, 0};
  std::uint8_t visible = 1;
};

// Defaults keep inverseCellSize equal to 1 / cellSize, and the two are written separately, so a
// test that changes one must change the other.
struct SnapshotPlan {
  Vec3 extent{1000.0f, 1000.0f, 1000.0f};
  Vec3 cellSize{10.0f, 10.0f, 10.0f};
  Vec3 inverseCellSize{0.1f, 0.1f, 0.1f};
  float gravity = -0.1f;
  float timeStep = 0.05f;
  float contactDistance = 10.0f;
  float contactStiffness = 1.1f;
  float damping = 0.998f;
  std::vector<ParticlePlan> particles;
  std::vector<SpringPlan> springs;
  std::vector<TrianglePlan> triangles;

  // Byte offsets of every record and count, filled by bytes().
  std::vector<std::size_t> particleAt, springAt, triangleAt;
  std::size_t springCountAt = 0, triangleCountAt = 0;

  // Writes 14 floats (56 bytes), then three counted sections. The offsets are cleared first so
  // that a second call after an edit replaces them; they are valid only for the latest call, since
  // longer lists shift everything behind them.
  std::vector<unsigned char> bytes() {
    ByteWriter out;
    particleAt.clear();
    springAt.clear();
    triangleAt.clear();
    auto vec = [&out](const Vec3& v) {
      out.f32(v.x);
      out.f32(v.y);
      out.f32(v.z);
    };
    auto col = [&out](const Color3& c) {
      out.f32(c.red);
      out.f32(c.green);
      out.f32(c.blue);
    };
    vec(extent);
    vec(cellSize);
    vec(inverseCellSize);
    out.f32(gravity);
    out.f32(timeStep);
    out.f32(contactDistance);
    out.f32(contactStiffness);
    out.f32(damping);
    out.i32(static_cast<int>(particles.size()));
    for (const ParticlePlan& p : particles) {
      particleAt.push_back(out.size());
      vec(p.position);
      vec(p.velocity);
      vec(p.impulse);
      out.u8(p.active);
      out.u8(p.visible);
      col(p.color);
      out.f32(p.size);
      out.u8(p.fixed);
      for (int c : p.cell) out.i32(c);
      out.u8(p.spawnCheck);
      vec(p.spawnPosition);
      // The fields before this count take 80 bytes and each list entry takes 4, so the second
      // list's count lies at 84 + 4 * asFirst.size() from the start of the record.
      out.i32(static_cast<int>(p.asFirst.size()));
      for (int s : p.asFirst) out.i32(s);
      out.i32(static_cast<int>(p.asSecond.size()));
      for (int s : p.asSecond) out.i32(s);
      out.i32(p.springCount.value_or(static_cast<int>(p.asFirst.size() + p.asSecond.size())));
      out.i32(p.nextInCell);
      out.i32(p.minSprings);
      out.u8(p.collapsed);
      // Closes the record with a word that no plan field sets. With empty lists a particle takes
      // 105 bytes.
      out.i32(0);
    }
    springCountAt = out.size();
    out.i32(static_cast<int>(springs.size()));
    for (const SpringPlan& s : springs) {
      springAt.push_back(out.size());
      out.i32(static_cast<int>(s.triangles.size()));
      for (int t : s.triangles) out.i32(t);
      out.f32(s.restLength);
      out.f32(s.minLength);
      out.f32(s.breakLength);
      out.f32(s.stiffness);
      out.f32(s.impulseStiffness);
      out.u8(s.active);
      out.u8(s.visible);
      col(s.color);
      out.i32(s.first);
      out.i32(s.second);
    }
    triangleCountAt = out.size();
    out.i32(static_cast<int>(triangles.size()));
    for (const TrianglePlan& t : triangles) {
      triangleAt.push_back(out.size());
      for (float v : t.texS) out.f32(v);
      for (float v : t.texT) out.f32(v);
      for (int e : t.edges) out.i32(e);
      for (int c : t.corners) out.i32(c);
      out.u8(t.visible);
    }
    return out.bytes();
  }
};

// Overwrites four bytes in place and leaves the length alone, so a count can be made to disagree
// with the records after it. `at` must leave four bytes before the end.
inline void patchInt(std::vector<unsigned char>& bytes, std::size_t at, int value) {
  ByteWriter(bytes.data() + at, 4).i32(value);
}

// Three particles in one cell, joined in a triangle of springs with one
// visible and one hidden skin triangle. nextInCell holds what refiling in
// index order produces.
inline SnapshotPlan smallSnapshot() {
  SnapshotPlan s;
  s.particles.resize(3);
  s.particles[0].position = {10, 10, 10};
  s.particles[1].position = {15, 10, 10};
  s.particles[2].position = {10, 15, 10};
  for (int i = 0; i < 3; ++i) {
    // Coordinates of 10 to 15 over a cell size of 10 are stored as cell 2, just as coordinate 0
    // goes with the default cell 1.
    for (int a = 0; a < 3; ++a) s.particles[i].cell[a] = 2;
    s.particles[i].nextInCell = i - 1;
    s.particles[i].spawnPosition = s.particles[i].position;
  }
  // These lists mirror `ends` below: spring 0 joins 0 and 1, spring 1 joins 1 and 2, spring 2
  // joins 0 and 2. Changing one side alone makes the file invalid.
  s.particles[0].asFirst = {0, 2};
  s.particles[1].asFirst = {1};
  s.particles[1].asSecond = {0};
  s.particles[2].asSecond = {1, 2};
  s.springs.resize(3);
  int ends[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int j = 0; j < 3; ++j) {
    s.springs[j].first = ends[j][0];
    s.springs[j].second = ends[j][1];
    s.springs[j].triangles = {0};
  }
  s.triangles.resize(2);
  s.triangles[0].corners[0] = 0;
  s.triangles[0].corners[1] = 1;
  s.triangles[0].corners[2] = 2;
  s.triangles[0].edges[0] = 0;
  s.triangles[0].edges[1] = 1;
  s.triangles[0].edges[2] = 2;
  // The copy keeps the edges, yet no spring lists triangle 1. The loader accepts that, because it
  // checks that listed triangles have the spring as an edge and not the reverse.
  s.triangles[1] = s.triangles[0];
  s.triangles[1].visible = 0;
  return s;
}
