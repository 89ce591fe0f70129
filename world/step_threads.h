#pragma once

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
// and allocates nothing.
class StepThreads {
 public:
  using Job = void (*)(void* context, int member, int members);

  explicit StepThreads(int members);
  ~StepThreads();
  StepThreads(const StepThreads&) = delete;
  StepThreads& operator=(const StepThreads&) = delete;

  int members() const { return members_; }
  void run(Job job, void* context);

 private:
  void helper(int member);

  int members_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  Job job_ = nullptr;
  void* context_ = nullptr;
  std::uint64_t generation_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};
