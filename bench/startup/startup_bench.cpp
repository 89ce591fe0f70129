// Start to first frame: the real program started as a user starts it (full
// screen, in a folder holding its data), timed from the spawn to the end of
// its first buffer swap. Needs an X display.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// A fresh folder holding the shipped data, and with `snapshot` a saved world
// as data/saved.phy.
fs::path dataFolder(bool snapshot) {
  const fs::path root =
      fs::temp_directory_path() / ("vardelix-startup-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy(VARDELIX_SHIPPED_DATA, root / "data", fs::copy_options::recursive);
  if (snapshot) {
    const std::string command = std::string(VARDELIX_SIM) + " --scene lattice --steps 1 --save " +
                                (root / "data" / "saved.phy").string() + " > /dev/null";
    if (std::system(command.c_str()) != 0) return {};
  }
  return root;
}

// Runs the program once; the seconds to its first frame, or a negative
// value when it ended without one.
double startOnce(const fs::path& folder) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  std::vector<std::string> settings = {"LD_PRELOAD=" + std::string(VARDELIX_FIRST_SWAP),
                                       "VARDELIX_FIRST_SWAP_FD=" + std::to_string(channel[1]),
                                       "VARDELIX_NO_MODAL=1", "SDL_AUDIODRIVER=dummy"};
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (std::string& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  // Started in the folder, which holds data/: the program works there.
  std::string program = VARDELIX_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  const double started = monotonicSeconds();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  double seconds = -1;
  if (spawned == 0) {
    pollfd wait{channel[0], POLLIN, 0};
    std::int64_t reading[2];
    if (poll(&wait, 1, 30000) == 1 && read(channel[0], reading, sizeof reading) == sizeof reading)
      seconds = static_cast<double>(reading[0]) + 1e-9 * static_cast<double>(reading[1]) - started;
    int status = 0;
    if (seconds < 0) kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  close(channel[0]);
  return seconds;
}

// 0: the shipped data only; 1: with a saved world of 4913 particles and
// 20000 springs to read at start.
void BM_StartToFirstFrame(benchmark::State& state) {
  const fs::path folder = dataFolder(state.range(0) == 1);
  if (folder.empty()) {
    state.SkipWithError("could not prepare the data folder");
    return;
  }
  for (auto _ : state) {
    const double seconds = startOnce(folder);
    if (seconds < 0) {
      state.SkipWithError("the program ended without drawing a frame (is DISPLAY set?)");
      break;
    }
    state.SetIterationTime(seconds);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_StartToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
