// Preloaded into the program by the start-up benchmark: at the end of the
// first buffer swap it writes the monotonic clock's reading (seconds and
// nanoseconds, two 64-bit integers) to the file descriptor named by
// VARDELIX_FIRST_SWAP_FD and ends the process at once.

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

struct SDL_Window;

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  using Swap = void (*)(SDL_Window*);
  static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  if (real) real(window);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* fd = std::getenv("VARDELIX_FIRST_SWAP_FD");
  if (fd == nullptr) return;
  const std::int64_t reading[2] = {now.tv_sec, now.tv_nsec};
  if (write(std::atoi(fd), reading, sizeof reading) != sizeof reading) _exit(3);
  _exit(0);
}
