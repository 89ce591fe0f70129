#include "platform/termination_signals.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Appends the decimal digits of a positive value; snprintf is not safe in a
// signal handler.
char* appendNumber(char* at, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

char* appendText(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

// Ends every child of the main thread (the one that shows the boxes), read
// from /proc/PID/task/PID/children: nothing in here may allocate or lock.
void endChildren() {
  const long pid = ::getpid();
  char path[96];
  char* end = appendText(path, "/proc/");
  end = appendNumber(end, pid);
  end = appendText(end, "/task/");
  end = appendNumber(end, pid);
  end = appendText(end, "/children");
  *end = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char list[512];
  const ssize_t got = ::read(fd, list, sizeof list);
  ::close(fd);
  long child = 0;
  for (ssize_t i = 0; i <= got; ++i) {
    if (i < got && list[i] >= '0' && list[i] <= '9') {
      child = child * 10 + (list[i] - '0');
    } else if (child > 0) {
      ::kill(static_cast<pid_t>(child), SIGKILL);
      child = 0;
    }
  }
}

extern "C" void endOnSignal(int signal) {
  endChildren();
  // The default action, so whoever waits for us sees the signal as the cause.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

EndOnTerminationSignals::EndOnTerminationSignals() {
  struct sigaction ending {};
  ending.sa_handler = endOnSignal;
  sigemptyset(&ending.sa_mask);
  sigaction(SIGTERM, &ending, &previousTerm_);
  sigaction(SIGINT, &ending, &previousInt_);
}

EndOnTerminationSignals::~EndOnTerminationSignals() {
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
}
