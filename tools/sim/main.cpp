// vardelix-sim: runs the particle world without a window.

#include <getopt.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "model/builders.h"
#include "model/model.h"
#include "model/placement.h"
#include "tools/sim/box_model.h"
#include "world/diagnostics.h"
#include "world/lattice.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/step_threads.h"
#include "world/vec3.h"
#include "world/world.h"

namespace {

// The 1 to 8 limit for --threads is typed out here and again in the error text in main, while the
// check itself uses kMaxStepThreads, so a new limit means changing all three. The report names and
// exit statuses listed here likewise have to match what main and printCounts print and return.
const char kUsage[] =
    "usage: vardelix-sim (--load FILE | --scene NAME) --steps N [--save FILE]\n"
    "                    [--threads N]\n"
    "                    [--model FILE]\n"
    "\n"
    "Builds or loads a world, runs N simulation steps without a window, and\n"
    "prints the steps per second and the world's counts (particles, active\n"
    "springs, broken springs, visible triangles).\n"
    "\n"
    "  --load FILE    start from a world snapshot (such as data/saved.phy)\n"
    "  --scene NAME   start from a built-in scene:\n"
    "                   lattice  a dense block of about 5000 particles and\n"
    "                            20000 springs\n"
    "                   ball     a ball of particle rings at (100, 150, 100),\n"
    "                            size 50\n"
    "                   model    a closed 40-unit box model (two groups, no\n"
    "                            textures) placed at (200, 100, 200) and\n"
    "                            released to fall; --model FILE places that\n"
    "                            MilkShape 3D file instead (its textures are\n"
    "                            not loaded); placement logs to\n"
    "                            data/placementTest.txt when the working\n"
    "                            folder has a data folder\n"
    "  --steps N      number of world steps to run (0 or more)\n"
    "  --threads N    step on N threads, 1 to 8 (by default one per core, at\n"
    "                 most 8); every N gives the same world\n"
    "  --save FILE    write the resulting world as a snapshot; the old file is\n"
    "                 replaced only once the new one is complete\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The report is one 'name: value' line each: scene or loaded, steps,\n"
    "seconds, steps per second ('-' when no step ran), particles, active\n"
    "springs, broken springs, visible triangles, and saved when --save is\n"
    "given.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, loaded or saved,\n"
    "2 on a bad argument. Reasons a snapshot is refused are written to stderr.\n";

// The format must hold exactly one %s, which detail fills. A message with no variable part is
// passed as detail with "%s" as the format. Returning 2 lets main print and leave in a single
// return statement.
int usageError(const char* format, const char* detail) {
  std::fprintf(stderr, "vardelix-sim: ");
  std::fprintf(stderr, format, detail);
  std::fprintf(stderr, "\nTry 'vardelix-sim --help'.\n");
  return 2;
}

// Accepts a whole decimal number and writes steps only on success, so a failed parse leaves the
// caller's "not given" value in place. "12" gives 12; "12x" stops at the x and is refused, as are
// "-1" and a number too large for long. The empty string is refused up front because strtol would
// return 0 for it with end already at the terminator. The --threads value is parsed here too.
bool parseSteps(const char* text, long& steps) {
  if (!*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an earlier error would otherwise make a
  // good number look bad.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0) return false;
  steps = value;
  return true;
}

// Without a window there is no rendering context: a model's textures are not
// uploaded, and its materials stay untextured.
class NoTextureUploads final : public TextureUploads {
 public:
  void uploadTexture(TextureKind, std::uint32_t*, const char*, int) override {}
};

// The strings point into argv and are not owned. Null means the option was not given, as do -1 for
// steps and 0 for threads, and main relies on these values to notice an option given twice.
struct Options {
  const char* load = nullptr;
  const char* scene = nullptr;
  const char* save = nullptr;
  const char* model = nullptr;
  long steps = -1;
  long threads = 0;  // 0: one per core
};

// The simulator's own world, scene and model: what the program builds before
// main, on the heap.
struct Sandbox {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  Model model;
  LogStream log;  // detached: the placement log is written only where data/ exists
};

// The built-in scenes: the key command's ball and the start-up scene's
// placement spot.
constexpr Vec3 kBallCentre{100.0f, 150.0f, 100.0f};
constexpr float kBallSize = 50.0f;
constexpr Vec3 kModelAt{200.0f, 100.0f, 200.0f};
constexpr float kBoxSize = 40.0f;

// Needs o.scene to be one of the three known names: whatever is not lattice or ball is built as
// the model scene. On false the reason has already been printed, and main only has to return 1.
bool buildScene(const Options& o, Sandbox& box) {
  World& world = *box.world;
  std::string name = o.scene;
  if (name == "lattice") {
    buildLattice(world);
    return true;
  }
  if (name == "ball") {
    buildBall(world, kBallCentre.x, kBallCentre.y, kBallCentre.z, kBallSize);
    return true;
  }
  // name == "model", checked by the caller.
  if (o.model) {
    NoTextureUploads textures;
    if (!box.model.read(o.model, textures)) {
      std::fprintf(stderr, "vardelix-sim: %s is not a readable MilkShape 3D model\n", o.model);
      return false;
    }
  } else {
    buildBoxModel(box.model, kBoxSize);
  }
  // The world is fresh, so a refusal is the model itself not fitting.
  const std::string refusal =
      placementRefusal(world, *box.scene, box.model, kModelAt.x, kModelAt.y, kModelAt.z);
  // Placement is tried only when refusal is empty. If it then fails, refusal is still empty, which
  // is how the message below picks its wording.
  if (!refusal.empty() || !placeModelInNewBody(world, *box.scene, box.log, box.model, kModelAt.x,
                                               kModelAt.y, kModelAt.z)) {
    std::fprintf(stderr, "vardelix-sim: the model cannot be placed: %s\n",
                 refusal.empty() ? "the body registry is full" : refusal.c_str());
    return false;
  }
  releaseFixed(world);
  return true;
}

// A broken spring stays counted in springCount with active cleared, so the broken count is the
// remainder: 20 springs with 17 active print 17 and 3.
void printCounts(const World& world, const Scene& scene) {
  int activeSprings = 0;
  for (int j = 0; j < world.springCount; ++j)
    if (world.springs[j].active) ++activeSprings;
  int visibleTriangles = 0;
  for (int k = 0; k < scene.triangleCount; ++k)
    if (scene.triangles[k].visible) ++visibleTriangles;
  std::printf("particles: %d\n", world.particleCount);
  std::printf("active springs: %d\n", activeSprings);
  std::printf("broken springs: %d\n", world.springCount - activeSprings);
  std::printf("visible triangles: %d\n", visibleTriangles);
}

// Numbering from 1 keeps these codes, 1 to 8, apart from the characters getopt_long can also
// return to the same switch: 'h', ':' and '?'.
enum OptionCode : int { kLoad = 1, kScene, kSave, kModel, kSteps, kThreads, kHelpCode, kVersion };

// The null third field makes getopt_long return the code in the fourth. The row of zeros ends the
// table.
const option kOptions[] = {
    {"load", required_argument, nullptr, kLoad},
    {"scene", required_argument, nullptr, kScene},
    {"save", required_argument, nullptr, kSave},
    {"model", required_argument, nullptr, kModel},
    {"steps", required_argument, nullptr, kSteps},
    {"threads", required_argument, nullptr, kThreads},
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The option a value was given for, as the user wrote it.
std::string optionName(int code) {
  // The name test skips the closing row, whose null name must not reach a std::string.
  for (const option& o : kOptions)
    if (o.val == code && o.name) return std::string("--") + o.name;
  return "?";
}

}  // namespace

// All arguments are checked before the Sandbox is made, so a bad command line returns 2 without
// building or loading anything. After that come the world, the timed steps, the report and the
// optional save, where a failure returns 1.
int main(int argc, char** argv) {
  Options o;
  // "+": a stray word stops the parse and is reported below; ":": a missing
  // value is told apart from an unknown option. getopt's own messages are
  // replaced by ours.
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv, "+:h", kOptions, nullptr)) != -1) {
    // The file and scene options only set target and share the duplicate check and assignment
    // after the switch. The numeric ones must continue past that code, since target is still null
    // for them.
    const char** target = nullptr;
    switch (code) {
      case 'h':
      case kHelpCode:
        std::fputs(kUsage, stdout);
        return 0;
      case kVersion:
        std::printf("vardelix-sim %s\n", VARDELIX_VERSION);
        return 0;
      case kLoad:
        target = &o.load;
        break;
      case kScene:
        target = &o.scene;
        break;
      case kSave:
        target = &o.save;
        break;
      case kModel:
        target = &o.model;
        break;
      case kSteps:
        // Testing for 0 or more makes "--steps 0" count as given, because only -1 means unset.
        if (o.steps >= 0) return usageError("%s given twice", "--steps");
        if (!parseSteps(optarg, o.steps))
          return usageError("--steps needs a whole number of 0 or more, not '%s'", optarg);
        continue;
      case kThreads:
        if (o.threads > 0) return usageError("%s given twice", "--threads");
        if (!parseSteps(optarg, o.threads) || o.threads < 1 || o.threads > kMaxStepThreads)
          return usageError("--threads needs a whole number from 1 to 8, not '%s'", optarg);
        continue;
      case ':':
        // optind has already moved past the option that lacks its value, so the option is one
        // place back.
        return usageError("%s needs a value", argv[optind - 1]);
      default:
        return usageError("unknown argument '%s'", argv[optind - 1]);
    }
    if (*target) return usageError("%s given twice", optionName(code).c_str());
    *target = optarg;
  }
  if (optind < argc) return usageError("unknown argument '%s'", argv[optind]);
  // The two negations are equal when both options are given or neither is.
  if (!o.load == !o.scene) return usageError("%s", "give exactly one of --load and --scene");
  if (o.steps < 0) return usageError("%s", "--steps N is required");
  if (o.scene) {
    std::string name = o.scene;
    // buildScene relies on this check when it treats the last remaining name as model.
    if (name != "lattice" && name != "ball" && name != "model")
      return usageError("unknown scene '%s' (lattice, ball or model)", o.scene);
  }
  // o.scene is tested first because it is null with --load, and a std::string cannot be made from
  // null.
  if (o.model && !(o.scene && std::string(o.scene) == "model"))
    return usageError("%s", "--model only goes with --scene model");

  Sandbox box;
  World& world = *box.world;
  Scene& scene = *box.scene;
  // Diagnostics of the world, such as the reason a snapshot is refused, go
  // straight to the user.
  world.diagnostics = stderr;
  // A given thread count is already known to lie between 1 and kMaxStepThreads, so narrowing it
  // from long loses nothing.
  world.setStepThreads(o.threads > 0 ? static_cast<int>(o.threads) : defaultStepThreads());

  if (o.load) {
    std::FILE* file = std::fopen(o.load, "rb");
    if (!file) {
      std::fprintf(stderr, "vardelix-sim: cannot open %s: %s\n", o.load, std::strerror(errno));
      return 1;
    }
    bool loaded = loadSnapshot(world, scene, file);
    // Closed before the result is looked at, so the failure path releases the file too.
    std::fclose(file);
    if (!loaded) {
      std::fprintf(stderr, "vardelix-sim: %s is not a valid snapshot\n", o.load);
      return 1;
    }
    std::printf("loaded: %s\n", o.load);
  } else {
    if (!buildScene(o, box)) return 1;
    std::printf("scene: %s\n", o.scene);
  }

  // A steady clock is not moved by changes to the system time. The measured span holds the steps
  // alone, not loading, building or saving.
  auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < o.steps; ++n) world.step();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("steps: %ld\n", o.steps);
  std::printf("seconds: %.3f\n", seconds);
  // The second test avoids dividing by zero when the steps finish within one clock tick. 1000
  // steps in 0.5 seconds print 2000.0.
  if (o.steps > 0 && seconds > 0)
    std::printf("steps per second: %.1f\n", static_cast<double>(o.steps) / seconds);
  else
    std::printf("steps per second: -\n");
  printCounts(world, scene);

  if (o.save) {
    std::string why;
    // By now the report is already on stdout, so a failed save shows as a missing "saved" line, a
    // reason on stderr and exit status 1.
    if (!saveSnapshotFile(world, scene, o.save, &why)) {
      std::fprintf(stderr, "vardelix-sim: could not save %s: %s\n", o.save, why.c_str());
      return 1;
    }
    std::printf("saved: %s\n", o.save);
  }
  return 0;
}
