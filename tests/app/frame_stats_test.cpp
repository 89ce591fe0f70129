#include "app/frame_stats.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Frames of a fixed length, each with its steps and one draw, ending on the
// clock a test moves.
void run(FrameStats& stats, milliseconds& clock, int frames, milliseconds frame, int steps,
         microseconds step, microseconds draw) {
  for (int i = 0; i < frames; ++i) {
    for (int s = 0; s < steps; ++s) stats.addStep(step);
    stats.addDraw(draw);
    clock += frame;
    stats.endFrame(clock);
  }
}

TEST(FrameStatsTest, FiguresFollowTheClockAndRefreshAFewTimesASecond) {
  FrameStats stats;
  milliseconds clock{1000};
  stats.endFrame(clock);  // starts the count
  run(stats, clock, 24, milliseconds(10), 3, microseconds(500), microseconds(2000));
  EXPECT_FALSE(stats.figures().ready) << "240 ms: not yet refreshed";
  run(stats, clock, 1, milliseconds(10), 3, microseconds(500), microseconds(2000));
  ASSERT_TRUE(stats.figures().ready);
  EXPECT_DOUBLE_EQ(stats.figures().framesPerSecond, 100.0);
  EXPECT_DOUBLE_EQ(stats.figures().msPerStep, 0.5);
  EXPECT_DOUBLE_EQ(stats.figures().msPerDraw, 2.0);

  // Slower frames, no steps (paused): the next refresh says so.
  run(stats, clock, 12, milliseconds(25), 0, microseconds(0), microseconds(4000));
  EXPECT_DOUBLE_EQ(stats.figures().framesPerSecond, 40.0);
  EXPECT_DOUBLE_EQ(stats.figures().msPerStep, 0.0);
  EXPECT_DOUBLE_EQ(stats.figures().msPerDraw, 4.0);
}

}  // namespace
