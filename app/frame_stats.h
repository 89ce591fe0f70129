#pragma once

#include <chrono>

// Frames per second and the time one world step and one draw take, measured
// on the platform's steady clock and refreshed a few times a second, so the
// figures stay readable while they change.
class FrameStats {
 public:
  static constexpr std::chrono::milliseconds kRefresh{250};

  struct Figures {
    bool ready = false;  // false until the first refresh
    double framesPerSecond = 0.0;
    double msPerStep = 0.0;  // 0 when no step ran (paused)
    double msPerDraw = 0.0;
  };

  void addStep(std::chrono::nanoseconds took);
  void addDraw(std::chrono::nanoseconds took);
  // Counts a frame that ended at `now`; the figures take the frames since the
  // last refresh once kRefresh has passed. The first frame only starts the
  // count.
  void endFrame(std::chrono::nanoseconds now);
  const Figures& figures() const { return figures_; }

 private:
  Figures figures_;
  bool started_ = false;
  std::chrono::nanoseconds since_{0};
  int frames_ = 0;
  int steps_ = 0;
  int draws_ = 0;
  std::chrono::nanoseconds stepTime_{0};
  std::chrono::nanoseconds drawTime_{0};
};
