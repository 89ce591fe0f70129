#include "world/step_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "world/body_hooks.h"
#include "world/lattice.h"
#include "world/world.h"

namespace {

// What one run of a job saw: each member's index and share count, and the
// round the caller published before the run.
struct Rounds {
  int round = 0;
  std::vector<int> seenRound;
  std::vector<int> seenMembers;
  std::vector<int> calls;
};

void record(void* context, int member, int members) {
  auto* r = static_cast<Rounds*>(context);
  r->seenRound[member] = r->round;
  r->seenMembers[member] = members;
  ++r->calls[member];
}

// Every member takes every job once, sees what the caller wrote before it,
// and the caller sees what every member wrote: held, running back to back,
// and with pauses long enough for the helpers to fall asleep between jobs.
TEST(StepThreadsTest, EachMemberTakesEachJobOnceAndSeesTheCallersWrites) {
  for (int members : {1, 2, 3, 8}) {
    SCOPED_TRACE(members);
    StepThreads team(members);
    ASSERT_EQ(team.members(), members);
    Rounds r;
    r.seenRound.assign(members, -1);
    r.seenMembers.assign(members, 0);
    r.calls.assign(members, 0);
    for (int round = 1; round <= 300; ++round) {
      team.hold(round % 3 != 0);
      if (round % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      r.round = round;
      team.run(&record, &r);
      for (int m = 0; m < members; ++m) {
        ASSERT_EQ(r.seenRound[m], round) << "member " << m;
        ASSERT_EQ(r.seenMembers[m], members);
        ASSERT_EQ(r.calls[m], round);
      }
    }
    team.hold(false);
  }
}

// What a run in pieces saw: how often each piece was taken, the piece count
// it was told, and the round the caller published before the run.
struct Pieces {
  int round = 0;
  std::vector<std::atomic<int>> calls;
  std::vector<int> seenRound;
  std::atomic<int> wrongCount{0};
  int pieces = 0;
};

void takePiece(void* context, int piece, int pieces) {
  auto* p = static_cast<Pieces*>(context);
  if (pieces != p->pieces) p->wrongCount.fetch_add(1);
  p->seenRound[piece] = p->round;
  p->calls[piece].fetch_add(1);
}

// Each piece is taken once, by a member that sees what the caller wrote,
// and the caller sees what the member wrote: with helpers watching and
// asleep, fewer pieces than members and more, and between jobs that every
// member takes, so a helper late for one job takes nothing from the next.
TEST(StepThreadsTest, RunInPiecesTakesEachPieceOnce) {
  for (int members : {1, 2, 3, 8}) {
    SCOPED_TRACE(members);
    StepThreads team(members);
    Rounds r;
    r.seenRound.assign(members, -1);
    r.seenMembers.assign(members, 0);
    r.calls.assign(members, 0);
    int everyMember = 0;
    for (int round = 1; round <= 300; ++round) {
      team.hold(round % 3 != 0);
      if (round % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int count = std::vector<int>{1, 2, members, 4 * members, 37}[round % 5];
      Pieces p;
      p.calls = std::vector<std::atomic<int>>(count);
      p.seenRound.assign(count, -1);
      p.pieces = count;
      p.round = round;
      team.runPieces(&takePiece, &p, count);
      ASSERT_EQ(p.wrongCount.load(), 0);
      for (int k = 0; k < count; ++k) {
        ASSERT_EQ(p.calls[k].load(), 1) << "piece " << k;
        ASSERT_EQ(p.seenRound[k], round) << "piece " << k;
      }
      if (round % 2 == 0) {
        r.round = round;
        team.run(&record, &r);
        ++everyMember;
        for (int m = 0; m < members; ++m) ASSERT_EQ(r.calls[m], everyMember) << "member " << m;
      }
    }
    team.hold(false);
  }
}

// A hook that notes whether the step's helpers were held while it ran.
class HeldProbe : public BodyHooks {
 public:
  explicit HeldProbe(bool onlyPushes) : onlyPushes_(onlyPushes) {}
  void particleHook(World& w, Particle&) override {
    ++calls;
    if (w.stepTeamHeld()) ++heldCalls;
  }
  void stepHook(World&) override {}
  bool particleHookOnlyPushes() const override { return onlyPushes_; }
  int calls = 0, heldCalls = 0;

 private:
  bool onlyPushes_;
};

// The helpers watch for work only while the step shares it: a step that
// runs in order on the calling thread lets them sleep, and every step lets
// them go when it ends.
TEST(StepThreadsTest, AStepHoldsItsTeamOnlyWhileItSharesTheWork) {
  for (bool onlyPushes : {false, true}) {
    SCOPED_TRACE(onlyPushes);
    auto w = std::make_unique<World>();
    buildLattice(*w);
    w->setStepThreads(4);
    HeldProbe probe(onlyPushes);
    w->registerBody(&probe);
    w->particles[5].body = &probe;
    for (int k = 0; k < 3; ++k) w->step();
    EXPECT_FALSE(w->stepTeamHeld());
    EXPECT_EQ(probe.calls, 3);
    // A hook that may move particles sends the step in order, unheld; one
    // that only pushes is called from the shared commit.
    EXPECT_EQ(probe.heldCalls, onlyPushes ? 3 : 0);
  }
}

}  // namespace
