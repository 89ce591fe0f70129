/*
 * Each run() publishes a job under the mutex by raising generation_; the helpers wake, work
 * outside the lock and count running_ down to zero, which releases the caller.
 */
#include "world/step_threads.h"

#include <algorithm>

#include "world/limits.h"

int defaultStepThreads() {
  // hardware_concurrency() returns 0 when the count is unknown; the clamp turns that into 1.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxStepThreads);
}

StepThreads::StepThreads(int members) : members_(members < 1 ? 1 : members) {
  helpers_.reserve(members_ - 1);
  for (int m = 1; m < members_; ++m) helpers_.emplace_back(&StepThreads::helper, this, m);
}

StepThreads::~StepThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void StepThreads::run(Job job, void* context) {
  if (members_ == 1) {
    job(context, 0, 1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = job;
    context_ = context;
    running_ = members_ - 1;
    // Helpers compare this with the last value they saw, so one not yet waiting at the notify
    // still finds the job, and none takes it twice.
    ++generation_;
  }
  start_.notify_all();
  job(context, 0, members_);
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting for zero also keeps a following run() from overwriting job_ and context_ before a slow
  // helper has copied them.
  done_.wait(lock, [this] { return running_ == 0; });
}

void StepThreads::helper(int member) {
  std::uint64_t seen = 0;
  for (;;) {
    Job job;
    void* context;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      job = job_;
      context = context_;
    }
    job(context, member, members_);
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --running_ == 0;
    }
    if (last) done_.notify_one();
  }
}
