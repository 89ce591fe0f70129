#include <cmath>
#include <limits>
#include <vector>

#include "world/body_hooks.h"
#include "world/spatial_grid.h"
#include "world_fixture.h"

namespace {

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Records every hook call the step makes, through the world's own interface.
class RecordingBody : public BodyHooks {
 public:
  explicit RecordingBody(std::vector<int>* log, int tag) : log_(log), tag_(tag) {}
  // Packs the body and the particle into one number: 2001 is particle 1 of body 2. This is unique
  // while indices stay below 1000, and step hooks are told apart by being negative.
  void particleHook(World&, Particle& p) override { log_->push_back(1000 * tag_ + p.index); }
  void stepHook(World&) override { log_->push_back(-tag_); }
  // Sets only the particle's pointer, so the body must outlive every step of that world.
  void addParticle(Particle* p) { p->body = this; }

 private:
  // Shared by several bodies, so their calls appear in the order they were made.
  std::vector<int>* log_;
  int tag_;
};

}  // namespace

using StepTest = WorldTest;

TEST_F(StepTest, EmptyWorldOnlyRunsTheStepHooks) {
  std::vector<int> log;
  RecordingBody a(&log, 1), b(&log, 2);
  w.registerBody(&a);
  w.registerBody(&b);
  w.step();
  EXPECT_EQ(log, (std::vector<int>{-1, -2}));
}

TEST_F(StepTest, FallingParticleTakesTheExactValues) {
  Particle* p = w.createParticle(500, 100, 500);
  w.step();
  // The move comes before gravity is added, so the first step changes only the velocity. The
  // second moves by 0.05 * -0.1 = -0.005.
  EXPECT_EQ(p->position.y, 100.0f);
  EXPECT_EQ(p->velocity.y, -0.1f);
  EXPECT_EQ(p->velocity.x, 0.0f);
  w.step();
  EXPECT_EQ(p->position.y, 99.995f);
  // Written in the same order as the step's arithmetic so that rounding agrees bit for bit. The
  // decimal on the next check is only close.
  EXPECT_EQ(p->velocity.y, -0.1f * 0.998f + -0.1f);
  EXPECT_FLOAT_EQ(p->velocity.y, -0.1998f);
  EXPECT_EQ(p->impulse.y, 0.0f);
}

TEST_F(StepTest, ThePositionUpdateUsesTheWeightsAndMass) {
  Particle* p = w.createParticle(500, 500, 500);
  p->velocity = Vec3{2.0f, 0.0f, 0.0f};
  p->impulse = Vec3{4.0f, 0.0f, -8.0f};
  p->mass = 2.0f;
  p->velocityWeight = 0.5f;
  p->impulseWeight = 0.25f;
  w.step();
  // 0.05 / 2 * (1 + 1) moves x by 0.05, and z moves by 0.05 * -1 in the same way. The weights
  // affect the move only: velocity.x is damped in full, and gravity's change is scaled by the
  // mass.
  EXPECT_EQ(p->position.x, 500.0f + (0.05f / 2.0f) * (2.0f * 0.5f + 4.0f * 0.25f));
  EXPECT_EQ(p->position.z, 500.0f + (0.05f / 2.0f) * (0.0f * 0.5f + -8.0f * 0.25f));
  EXPECT_EQ(p->velocity.x, 2.0f * 0.998f);
  EXPECT_EQ(p->velocity.y, -0.1f * 2.0f);
  EXPECT_EQ(p->impulse.z, 0.0f);
}

TEST_F(StepTest, WallsActOnlyOnOutwardMotion) {
  struct Case {
    Vec3 position, velocity;
    Vec3 expectPosition, expectVelocity;
  };
  // Positions after the update; with gravity the velocity.y gains -0.1.
  const float d = 0.998f;
  // In the floor case y becomes 0.01 - 0.05 = -0.04 and is set to 0. The velocity is damped and
  // given gravity before it bounces: (-0.998 - 0.1) * -0.3 = 0.3294. The particle at 1010 is
  // beyond the wall but moving inward, so it is neither put back nor reflected.
  const Case cases[] = {
      // Floor: reflect with 0.3, friction 0.3 on x and z.
      {{500, 0.01f, 500},
       {1, -1, 2},
       {500.05f, 0, 500.1f},
       {1 * d * 0.3f, (-d - 0.1f) * -0.3f, 2 * d * 0.3f}},
      // Below the floor but moving up: left alone.
      {{500, -5, 500}, {0, 3, 0}, {500, -5 + 0.15f, 500}, {0, 3 * d - 0.1f, 0}},
      // The side walls reflect only the normal component.
      {{0.01f, 500, 500}, {-1, 0, 1}, {0, 500 - 0.0f, 500.05f}, {-d * -0.3f, -0.1f, d}},
      {{999.99f, 500, 500}, {1, 0, 0}, {1000, 500, 500}, {d * -0.3f, -0.1f, 0}},
      {{1010, 500, 500}, {-1, 0, 0}, {1009.95f, 500, 500}, {-d, -0.1f, 0}},
      {{500, 500, 999.99f}, {0, 0, 1}, {500, 500, 1000}, {0, -0.1f, d * -0.3f}},
      {{500, 500, 0.01f}, {0, 0, -1}, {500, 500, 0}, {0, -0.1f, -d * -0.3f}},
      {{500, 999.99f, 500}, {0, 1, 0}, {500, 1000, 500}, {0, (d - 0.1f) * -0.3f, 0}},
  };
  for (const Case& c : cases) {
    // A new world for each case, so no earlier particle can touch this one.
    w.init(1000, 1000, 1000, 10, 10, 10);
    Particle* p = w.createParticle(c.position.x, c.position.y, c.position.z);
    p->velocity = c.velocity;
    w.step();
    EXPECT_FLOAT_EQ(p->position.x, c.expectPosition.x) << c.position.x << " " << c.position.y;
    EXPECT_FLOAT_EQ(p->position.y, c.expectPosition.y) << c.position.x << " " << c.position.y;
    EXPECT_FLOAT_EQ(p->position.z, c.expectPosition.z) << c.position.x << " " << c.position.y;
    EXPECT_FLOAT_EQ(p->velocity.x, c.expectVelocity.x) << c.position.x << " " << c.position.y;
    EXPECT_FLOAT_EQ(p->velocity.y, c.expectVelocity.y) << c.position.x << " " << c.position.y;
    EXPECT_FLOAT_EQ(p->velocity.z, c.expectVelocity.z) << c.position.x << " " << c.position.y;
  }
}

TEST_F(StepTest, FloorReboundIsExact) {
  Particle* p = w.createParticle(500, 0.001f, 500);
  p->velocity = Vec3{1.0f, -2.0f, -3.0f};
  w.step();
  EXPECT_EQ(p->position.y, 0.0f);
  // Damping and gravity are rounded to a float before the bounce factor is applied, which the
  // exact comparison relies on.
  float vy = -2.0f * 0.998f + -0.1f;
  EXPECT_EQ(p->velocity.y, vy * -0.3f);
  EXPECT_EQ(p->velocity.x, (1.0f * 0.998f) * 0.3f);
  EXPECT_EQ(p->velocity.z, (-3.0f * 0.998f) * 0.3f);
}

TEST_F(StepTest, ContactMagnitudes) {
  struct Case {
    float gap;
    bool marked;
    float magnitude;
  };
  // The magnitude is the speed change from one handling of the pair. At a gap of 5 it is 5 * 5 *
  // 1.1 = 27.5, and three times that, 82.5, when marked. It is zero from a gap of 10 on, and also
  // at gap 0, where there is no direction to push in.
  const Case cases[] = {{5, false, 27.5f}, {5, true, 82.5f}, {10, false, 0},
                        {12, false, 0},    {0, false, 0},    {0, true, 0}};
  for (const Case& c : cases) {
    w.init(1000, 1000, 1000, 10, 10, 10);
    w.gravity = 0.0f;
    // Only b is given the marker colour, so one marked particle is enough to change how the pair
    // is handled.
    Color3 color = c.marked ? Color3{0, markerGreen, 0} : Color3{0, 1, 0};
    Particle* a = w.createParticle(500, 500, 500);
    Particle* b = w.createParticle(500 + c.gap, 500, 500, 1, color, 10);
    // Keep them from moving so the forces stay readable in the accumulators.
    a->impulseWeight = b->impulseWeight = 0;
    a->velocityWeight = b->velocityWeight = 0;
    w.step();
    float once = c.magnitude;
    // A marked pair is handled from both scans: b's push reaches a after a's
    // integration (damped next step), and b before its own.
    float onA = c.marked ? once * 0.998f + once : once * 0.998f;
    // For the marked pair at gap 5, a ends with 82.5 * 0.998 + 82.5 = 164.835, while b has both
    // pushes damped: 165 * 0.998 = 164.67.
    float onB = c.marked ? 2 * once * 0.998f : once * 0.998f;
    EXPECT_FLOAT_EQ(a->velocity.x, -onA) << c.gap;
    EXPECT_FLOAT_EQ(b->velocity.x, onB) << c.gap;
    EXPECT_TRUE(finite(a->velocity));
    EXPECT_TRUE(finite(b->position));
  }
}

TEST_F(StepTest, ContactIsAddedToVelocityAndImpulse) {
  w.gravity = 0.0f;
  Particle* a = w.createParticle(500, 500, 500);
  Particle* b = w.createParticle(500, 503, 504);
  // Only a's scan applies the pair (a is earlier). a integrates with the force
  // already in its velocity and impulse; b takes the opposite force before its
  // own turn.
  w.step();
  // The offset 0, 3, 4 has length 5 and direction 0, 0.6, 0.8, which gives the factors below. In
  // the move the force counts once through the velocity and 0.05 times more through the impulse.
  float f = 5.0f * 5.0f * 1.1f;
  EXPECT_FLOAT_EQ(a->position.y, 500.0f + 0.05f * (-0.6f * f + 0.05f * (-0.6f * f)));
  EXPECT_FLOAT_EQ(a->position.z, 500.0f + 0.05f * (-0.8f * f + 0.05f * (-0.8f * f)));
  EXPECT_FLOAT_EQ(b->position.z, 504.0f + 0.05f * (0.8f * f + 0.05f * (0.8f * f)));
  EXPECT_FLOAT_EQ(b->velocity.y, 0.6f * f * 0.998f);
  EXPECT_EQ(b->impulse.x, 0.0f);
}

TEST_F(StepTest, SpringForceOfSixAtElevenUnits) {
  w.gravity = 0.0f;
  Particle* a = w.createParticle(500, 500, 500);
  Particle* b = w.createParticle(511, 500, 500);
  // Rest length 10 and break length 12, so at 11 the spring is stretched by 1 and pulls with 6 *
  // 1. Both ends show a single pull, so the spring acts once per step although both particles list
  // it.
  Spring* s = tie(a, b, 10.0f, 12.0f);
  // Two particles joined by a spring do not collide; stop the integration so
  // only the force shows.
  a->velocityWeight = a->impulseWeight = b->velocityWeight = b->impulseWeight = 0;
  w.step();
  EXPECT_EQ(s->stiffness, 6.0f);
  EXPECT_FLOAT_EQ(a->velocity.x, 6.0f * 0.998f);
  EXPECT_FLOAT_EQ(b->velocity.x, -6.0f * 0.998f);
}

// 13 is past the break length of 12, so the spring breaks before it pulls. Only x is checked
// because gravity still changes y.
TEST_F(StepTest, OverstretchedSpringBreaksAndExertsNothing) {
  Particle* a = w.createParticle(500, 500, 500);
  Particle* b = w.createParticle(513, 500, 500);
  Spring* s = tie(a, b, 10.0f, 12.0f);
  w.step();
  EXPECT_EQ(s->active, 0);
  EXPECT_EQ(a->springCount, 0);
  EXPECT_EQ(a->velocity.x, 0.0f);
  EXPECT_EQ(b->velocity.x, 0.0f);
}

TEST_F(StepTest, ABrokenSpringsSlotIsRefilledAndEvaluatedNextStep) {
  w.gravity = 0.0f;
  Particle* a = w.createParticle(500, 500, 500);
  Particle* far = w.createParticle(520, 500, 500);
  Particle* near = w.createParticle(500, 511, 500);
  a->velocityWeight = a->impulseWeight = 0;
  far->velocityWeight = far->impulseWeight = 0;
  near->velocityWeight = near->impulseWeight = 0;
  tie(a, far, 10.0f, 12.0f);
  tie(a, near, 10.0f, 12.0f);
  // At length 20 the spring to far breaks while slot 0 is being handled. The spring to near moves
  // into that slot, but the scan goes on to slot 1 and finds the list at its end, so near gets its
  // pull of 6 only in the next step.
  w.step();
  EXPECT_EQ(a->springsAsFirstCount, 1);
  EXPECT_EQ(near->velocity.y, 0.0f);  // moved into slot 0, skipped this step
  w.step();
  EXPECT_FLOAT_EQ(near->velocity.y, -6.0f * 0.998f);
}

TEST_F(StepTest, FixedAndInactiveParticles) {
  std::vector<int> log;
  RecordingBody body(&log, 1);
  w.registerBody(&body);
  Particle* fixedOne = w.createParticle(500, 500, 500);
  Particle* loose = w.createParticle(511, 500, 500);
  Particle* off = w.createParticle(500, 504, 500);
  body.addParticle(fixedOne);
  body.addParticle(loose);
  body.addParticle(off);
  fixedOne->fixed = 1;
  off->active = 0;
  off->velocity.x = 3.0f;
  tie(fixedOne, loose, 10.0f, 12.0f);
  w.step();
  // The fixed particle's springs act, but only on the other end.
  EXPECT_EQ(fixedOne->position.x, 500.0f);
  EXPECT_EQ(fixedOne->velocity.x, 0.0f);
  EXPECT_LT(loose->velocity.x, 0.0f);
  // Inactive: no contact (it sits 4 from the fixed one), no integration, no hook.
  EXPECT_EQ(off->velocity.x, 3.0f);
  EXPECT_EQ(off->position.x, 500.0f);
  // The fixed particle still gets its hook although it does not move. There is no 1002, because
  // the inactive one is skipped entirely.
  EXPECT_EQ(log, (std::vector<int>{1000, 1001, -1}));
}

// With all three at one point there is no direction for a spring or a contact, and dividing by the
// zero length would give NaN. The spring also has to survive, since zero length is no overstretch.
TEST_F(StepTest, ZeroLengthSpringAndCoincidentParticlesStayFinite) {
  Particle* a = w.createParticle(500, 500, 500);
  Particle* b = w.createParticle(500, 500, 500);
  Particle* c = w.createParticle(500, 500, 500);
  tie(a, b);
  w.step();
  for (Particle* p : {a, b, c}) {
    EXPECT_TRUE(finite(p->position));
    EXPECT_TRUE(finite(p->velocity));
  }
  EXPECT_EQ(a->velocity.x, 0.0f);
  EXPECT_EQ(w.springs[0].active, 1);
}

TEST_F(StepTest, ParticlesFarOutsideTheGridDoNotCrashOrSpreadNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Particle* normal = w.createParticle(5, 1005, 5);  // top layer: upper neighbours outside
  Particle* corner = w.createParticle(-1e9f, -1e9f, 1e9f);
  Particle* huge = w.createParticle(3e38f, 0, 4005);
  Particle* bad = w.createParticle(nan, nan, nan);
  Particle* endless = w.createParticle(inf, 5, -inf);
  // These ties feed NaN and infinite differences into the spring code, and 3e38 squared is beyond
  // the float range. None of this may reach the finite end of a spring.
  tie(normal, bad);
  tie(normal, huge, 10.0f, 1e38f);
  tie(corner, endless);
  // One move adds 0.05 * 3e38, which gives about 3.15e38, still below the largest float near
  // 3.4e38.
  huge->velocity.x = 3e38f;
  for (int i = 0; i < 5; ++i) w.step();
  EXPECT_TRUE(finite(normal->position));
  EXPECT_TRUE(finite(normal->velocity));
  EXPECT_TRUE(finite(huge->position));
  EXPECT_TRUE(finite(huge->velocity));
  EXPECT_TRUE(finite(corner->velocity));
  // The bad and endless particles start out non-finite, so they are checked only for a cell inside
  // the grid, which the cell lists need for indexing.
  for (Particle* p : {normal, corner, huge, bad, endless}) {
    EXPECT_GE(p->cell[0], 0);
    EXPECT_LT(p->cell[0], kGridX);
    EXPECT_GE(p->cell[1], 0);
    EXPECT_LT(p->cell[1], kGridY);
  }
}

TEST_F(StepTest, ALoopedCellListDoesNotHangTheStep) {
  // 500 and 505 both fall in cell 51, and creation pushes in front, so the list starts as b, then
  // a.
  Particle* a = w.createParticle(500, 500, 500);
  Particle* b = w.createParticle(505, 500, 500);
  // Damage the list: a's cell now leads round b and back to a for ever.
  a->nextInCell = b->index;
  b->nextInCell = a->index;
  w.step();
  EXPECT_TRUE(finite(a->position));
  EXPECT_TRUE(finite(b->position));
}

// The head of an empty cell naming a particle of another, as unlinking from
// a list that ran on into the next cell's leaves one: the scan walks that
// list from the empty cell too, so the pair's contact counts twice. With a
// particle far away too, the particles spread wider than the step's box of
// cells.
TEST_F(StepTest, AStrayHeadInAnEmptyCellIsWalkedAsTheScanWalksIt) {
  for (bool farAway : {false, true}) {
    SCOPED_TRACE(farAway);
    float once = 0.0f;
    for (bool stray : {false, true}) {
      w.init(1000, 1000, 1000, 10, 10, 10);
      w.gravity = 0.0f;
      Particle* a = w.createParticle(502, 502, 502);
      Particle* b = w.createParticle(507, 502, 502);
      if (farAway) w.createParticle(3990.0f, 900.0f, 3990.0f);
      ASSERT_EQ(a->cell[2], b->cell[2]);
      if (stray) {
        const std::int64_t empty = cellIndex(a->cell[0], a->cell[1], a->cell[2] + 1);
        ASSERT_LT(w.grid.head(empty), 0);
        w.grid.setHead(empty, b->index);
      }
      w.step();
      if (stray)
        EXPECT_EQ(a->velocity.x, 2.0f * once);
      else
        once = a->velocity.x;
    }
    EXPECT_LT(once, 0.0f);
  }
}

// Particle hooks follow the pool, not the bodies: particle 0 belongs to the second body, so 2000
// comes before 1001. The step hooks come after all particles, and idle gets its call without
// owning any.
TEST_F(StepTest, HooksRunInPoolOrderThenRegistrationOrder) {
  std::vector<int> log;
  RecordingBody first(&log, 1), second(&log, 2), idle(&log, 3);
  w.registerBody(&first);
  w.registerBody(&second);
  w.registerBody(&idle);
  Particle* a = w.createParticle(100, 100, 100);
  Particle* b = w.createParticle(300, 100, 100);
  Particle* c = w.createParticle(500, 100, 100);
  second.addParticle(a);
  first.addParticle(b);
  second.addParticle(c);
  w.step();
  EXPECT_EQ(log, (std::vector<int>{2000, 1001, 2002, -1, -2, -3}));
}
