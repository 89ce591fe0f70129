#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// One thread per core, at most kMaxStepThreads: the step's default.
int defaultStepThreads();

// Where share `member` of `count` items split `members` ways begins: how
// run() callers split their work, and how runPieces() gives each member its
// own pieces first.
inline int shareStart(int count, int member, int members) {
  return static_cast<int>(std::int64_t{count} * member / members);
}

// A fork-join team for the step: run() hands one job to every member, the
// calling thread being member 0, and returns when all have finished. The
// helpers are started once, by the constructor, so a step starts no thread
// and allocates nothing. A step runs a few jobs a short while apart, so a
// helper that has finished one watches for the next for a moment before it
// sleeps, and the caller watches for the helpers likewise: waking a sleeping
// thread costs tens of microseconds, as much as a share of a job.
class StepThreads {
 public:
  static constexpr int kMaxMembers = 64;
  using Job = void (*)(void* context, int member, int members);

  explicit StepThreads(int members);
  ~StepThreads();
  StepThreads(const StepThreads&) = delete;
  StepThreads& operator=(const StepThreads&) = delete;

  int members() const { return members_; }
  void run(Job job, void* context);
  // job(context, piece, pieces) once for each of `pieces` pieces; returns
  // when all are done. Each member takes the pieces of its own share of them
  // first, as run() would hand them, then those of members not yet there.
  // The first job of a step finds the helpers asleep, and they wake one by
  // one, tens of microseconds apart: the caller and the first awake take the
  // work of those still waking. At most kMaxPieces pieces.
  static constexpr int kMaxPieces = 0xffff;
  void runPieces(Job job, void* context, int pieces);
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
  // Takes pieces of the job of generation `seen` until none is left.
  void takePieces(std::uint64_t seen, int member);
  // Takes one piece from member d's share of the job of generation `seen`;
  // false when none is left.
  bool takePiece(std::uint64_t seen, int d);
  // Raises the generation for the job just written; `pieces` in bit 0.
  void publish(bool pieces);
  // The caller watches until done() holds, then sleeps until the member
  // that made it hold wakes it (wakeCaller).
  template <class Done>
  void awaitMembers(Done done);
  void wakeCaller();

  int members_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Written before generation_ is raised, read after it is seen raised. A
  // job in pieces is read only by a member that has taken one of them, and
  // the caller writes the next job only when all are done.
  std::atomic<Job> job_{nullptr};
  std::atomic<void*> context_{nullptr};
  // Raised by two for each job; bit 0 set for a job in pieces.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> running_{0};
  // A job in pieces, for each member's share of them: the generation's low
  // 32 bits, then where the share ends, then the next piece to take, in one
  // word, so a member that comes late to a finished job takes nothing from
  // the next. A line each, as each is written by its own member first.
  struct alignas(64) Claim {
    std::atomic<std::uint64_t> next{0};
  };
  Claim claims_[kMaxMembers];
  std::atomic<int> pieces_{0};
  std::atomic<int> piecesDone_{0};
  int sleepers_ = 0;           // helpers waiting on start_; guarded by mutex_
  bool callerSleeps_ = false;  // the caller waits on done_; guarded by mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<bool> held_{false};
};
