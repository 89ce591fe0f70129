#include "world/step_threads.h"

#include <algorithm>
#include <chrono>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "world/limits.h"

namespace {

// How long a thread watches for the next job or for the helpers before it
// sleeps: longer than the serial parts between a step's jobs, short beside
// the time between steps.
constexpr std::chrono::microseconds kWatch{150};

void relax() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until done() holds or the watch runs out; true when it holds. The
// spin gives way now and then, so on a machine with fewer cores than
// threads the members still working get the core.
// While the team is held it watches on.
template <class Done>
bool watch(Done done, const std::atomic<bool>& held) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (done()) return true;
      relax();
    }
    if (!held.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() >= until)
      return done();
    std::this_thread::yield();
  }
}

}  // namespace

int defaultStepThreads() {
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
    stopping_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

bool StepThreads::watchGeneration(std::uint64_t seen) const {
  return watch([&] { return generation_.load(std::memory_order_acquire) != seen; }, held_);
}

void StepThreads::run(Job job, void* context) {
  if (members_ == 1) {
    job(context, 0, 1);
    return;
  }
  job_ = job;
  context_ = context;
  running_.store(members_ - 1, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  // A helper that found no new generation under the lock is asleep or about
  // to be; one that looks after this sees it.
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = sleepers_ > 0;
  }
  if (wake) start_.notify_all();
  job(context, 0, members_);
  auto finished = [this] { return running_.load(std::memory_order_acquire) == 0; };
  if (watch(finished, held_)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  callerSleeps_ = true;
  done_.wait(lock, finished);
  callerSleeps_ = false;
}

void StepThreads::helper(int member) {
  std::uint64_t seen = 0;
  for (;;) {
    if (!watchGeneration(seen)) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleepers_;
      start_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
      --sleepers_;
    }
    // Raised with the generation, so seen with it.
    if (stopping_.load(std::memory_order_relaxed)) return;
    seen = generation_.load(std::memory_order_acquire);
    job_(context_, member, members_);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (callerSleeps_) done_.notify_one();
    }
  }
}
