#pragma once

#include <signal.h>

// While one of these lives, SIGTERM and SIGINT end the process at once,
// together with any child process it has. The handlers they replace (SDL's)
// only queue a quit request, which nobody takes while a modal box runs its
// own loop; and SDL draws that box in a forked child, which would outlive a
// plain default action and keep its window up.
class EndOnTerminationSignals {
 public:
  EndOnTerminationSignals();
  ~EndOnTerminationSignals();
  EndOnTerminationSignals(const EndOnTerminationSignals&) = delete;
  EndOnTerminationSignals& operator=(const EndOnTerminationSignals&) = delete;

 private:
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
};
