/*
 * Sums step and draw times between refreshes; endFrame turns them into averages and zeroes the
 * sums, also on its first call, so work timed before that is dropped.
 */
#include "app/frame_stats.h"

namespace {

double milliseconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

}  // namespace

void FrameStats::addStep(std::chrono::nanoseconds took) {
  ++steps_;
  stepTime_ += took;
}

void FrameStats::addDraw(std::chrono::nanoseconds took) {
  ++draws_;
  drawTime_ += took;
}

void FrameStats::endFrame(std::chrono::nanoseconds now) {
  if (!started_) {
    started_ = true;
    since_ = now;
    frames_ = steps_ = draws_ = 0;
    stepTime_ = drawTime_ = std::chrono::nanoseconds{0};
    return;
  }
  ++frames_;
  const std::chrono::nanoseconds span = now - since_;
  if (span < kRefresh) return;
  figures_.ready = true;
  // With 15 frames over 250 ms this gives 15 / 0.25 = 60; the kRefresh check above keeps the
  // divisor from being zero.
  figures_.framesPerSecond = frames_ / (milliseconds(span) / 1000.0);
  figures_.msPerStep = steps_ > 0 ? milliseconds(stepTime_) / steps_ : 0.0;
  figures_.msPerDraw = draws_ > 0 ? milliseconds(drawTime_) / draws_ : 0.0;
  since_ = now;
  frames_ = steps_ = draws_ = 0;
  stepTime_ = drawTime_ = std::chrono::nanoseconds{0};
}
