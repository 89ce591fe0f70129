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
  // hardware_concurrency() returns 0 when the count is unknown; the clamp turns that into 1.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxStepThreads);
}

StepThreads::StepThreads(int members) : members_(std::clamp(members, 1, kMaxMembers)) {
  helpers_.reserve(members_ - 1);
  for (int m = 1; m < members_; ++m) helpers_.emplace_back(&StepThreads::helper, this, m);
}

StepThreads::~StepThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(2, std::memory_order_release);
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

bool StepThreads::watchGeneration(std::uint64_t seen) const {
  return watch([&] { return generation_.load(std::memory_order_acquire) != seen; }, held_);
}

void StepThreads::publish(bool pieces) {
  const std::uint64_t next =
      ((generation_.load(std::memory_order_relaxed) >> 1) + 1) * 2 + (pieces ? 1 : 0);
  if (pieces) {
    const int total = pieces_.load(std::memory_order_relaxed);
    for (int d = 0; d < members_; ++d) {
      const auto from = static_cast<std::uint64_t>(shareStart(total, d, members_));
      const auto to = static_cast<std::uint64_t>(shareStart(total, d + 1, members_));
      claims_[d].next.store((next << 32) | (to << 16) | from, std::memory_order_relaxed);
    }
  }
  generation_.store(next, std::memory_order_release);
  // A helper that found no new generation under the lock is asleep or about
  // to be; one that looks after this sees it.
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = sleepers_ > 0;
  }
  if (wake) start_.notify_all();
}

void StepThreads::run(Job job, void* context) {
  if (members_ == 1) {
    job(context, 0, 1);
    return;
  }
  job_.store(job, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  running_.store(members_ - 1, std::memory_order_relaxed);
  publish(false);
  job(context, 0, members_);
  awaitMembers([this] { return running_.load(std::memory_order_acquire) == 0; });
}

void StepThreads::runPieces(Job job, void* context, int pieces) {
  pieces = std::clamp(pieces, 1, kMaxPieces);
  if (members_ == 1) {
    for (int k = 0; k < pieces; ++k) job(context, k, pieces);
    return;
  }
  job_.store(job, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  pieces_.store(pieces, std::memory_order_relaxed);
  piecesDone_.store(0, std::memory_order_relaxed);
  publish(true);
  takePieces(generation_.load(std::memory_order_relaxed), 0);
  awaitMembers([this, pieces] { return piecesDone_.load(std::memory_order_acquire) == pieces; });
}

template <class Done>
void StepThreads::awaitMembers(Done done) {
  if (watch(done, held_)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  callerSleeps_ = true;
  done_.wait(lock, done);
  callerSleeps_ = false;
}

void StepThreads::wakeCaller() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (callerSleeps_) done_.notify_one();
}

bool StepThreads::takePiece(std::uint64_t seen, int d) {
  std::atomic<std::uint64_t>& next = claims_[d].next;
  std::uint64_t claim = next.load(std::memory_order_acquire);
  for (;;) {
    // Another generation: the job is finished, and the next is not ours.
    // Nothing of the job is read before the claim: the caller may be
    // writing the next one.
    if ((claim >> 32) != (seen & 0xffffffffu)) return false;
    const int piece = static_cast<int>(claim & 0xffffu);
    if (piece >= static_cast<int>((claim >> 16) & 0xffffu)) return false;
    if (next.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      // The job cannot end before this piece does, so it is still this one.
      const int pieces = pieces_.load(std::memory_order_relaxed);
      job_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), piece, pieces);
      if (piecesDone_.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) wakeCaller();
      return true;
    }
  }
}

void StepThreads::takePieces(std::uint64_t seen, int member) {
  for (int k = 0; k < members_; ++k) {
    const int d = (member + k) % members_;
    while (takePiece(seen, d)) {
    }
  }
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
    if (seen & 1) {
      takePieces(seen, member);
      continue;
    }
    job_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), member,
                                         members_);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) wakeCaller();
  }
}
