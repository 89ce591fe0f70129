#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// One thread per core, at most kMaxStepThreads: the step's default.
int defaultStepThreads();

// A fork-join team for the step: run() hands one job to every member, the
// calling thread being member 0, and returns when all have finished. The
// helpers are started once, by the constructor, so a step starts no thread
// and allocates nothing. A step runs a few jobs a short while apart, so a
// helper that has finished one watches for the next for a moment before it
// sleeps, and the caller watches for the helpers likewise: waking a sleeping
// thread costs tens of microseconds, as much as a share of a job.
class StepThreads {
 public:
  using Job = void (*)(void* context, int member, int members);

  explicit StepThreads(int members);
  ~StepThreads();
  StepThreads(const StepThreads&) = delete;
  StepThreads& operator=(const StepThreads&) = delete;

  int members() const { return members_; }
  void run(Job job, void* context);
  // While held, the members watch for the next job however long it takes:
  // a step holds its team, so a member that finished its share early does
  // not fall asleep before the next job of the step.
  void hold(bool on) { held_.store(on, std::memory_order_relaxed); }
  bool held() const { return held_.load(std::memory_order_relaxed); }

 private:
  void helper(int member);
  // Spins until the team's generation differs from `seen`, for a while;
  // false when it did not change meanwhile.
  bool watchGeneration(std::uint64_t seen) const;

  int members_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Written before generation_ is raised, read after it is seen raised.
  Job job_ = nullptr;
  void* context_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> running_{0};
  int sleepers_ = 0;           // helpers waiting on start_; guarded by mutex_
  bool callerSleeps_ = false;  // the caller waits on done_; guarded by mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<bool> held_{false};
};
