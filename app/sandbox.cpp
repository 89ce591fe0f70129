/*
 * Runs the sandbox between the driver and the world: messages and key commands change its state,
 * step advances the world unless paused, and draw shows the result. Panel input comes back from
 * drawing as OverlayActions, which apply feeds into the same runKeyCommand and loadFile that keys
 * and dropped files use. Pause, single step and screenshot are flags set by a command and acted on
 * later in the frame. Messages for the user go through say, while refusals from the world are
 * gathered by collectRefusals after the calls that can cause them.
 */
#include "app/sandbox.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/globals.h"
#include "app/key_commands.h"
#include "app/sandbox_commands.h"
#include "app/shell.h"
#include "app/startup_scene.h"
#include "bodies/player_body.h"
#include "model/mesh_placement.h"
#include "platform/virtual_keys.h"
#include "render/draw_scene.h"
#include "render/screenshot.h"
#include "world/limits.h"

namespace {

// The camera body: entry 0 of the registry, when it is a player.
PlayerBody* cameraOf(World& w) {
  return w.bodyCount > 0 ? dynamic_cast<PlayerBody*>(w.bodies[0]) : nullptr;
}

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// An absolute path names the same file wherever the program works.
std::string absolute(const std::string& path) {
  // When the working folder cannot be found the path is kept as given. Normalising makes
  // data/../a.obj and a.obj one entry in the recent list.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

// Import heights the field accepts: a mesh smaller than a particle's reach
// is one lump, and the box is 1000 high.
constexpr float kMinImportHeight = 1.0f;
constexpr float kMaxImportHeight = 1000.0f;

}  // namespace

Sandbox::Sandbox(Platform& platform, SandboxOptions options, OverlayPanel* panel)
    : platform_(platform), options_(std::move(options)), panel_(panel), look_(platform.cursor) {}

void Sandbox::buildStartupScene() {
  // Must come before loadFile, which adds its file to this memory and writes all of it back; the
  // earlier entries would be lost otherwise.
  if (panel_) memory_ = readOverlayMemory(kOverlayMemoryPath);
  ::buildStartupScene(world, scene, currentModel, look_, platform_.textures,
                      options_.readSavedWorld);
  notices_.collectRefusals(now());
  if (!options_.modelFile.empty()) loadFile(options_.modelFile);
}

void Sandbox::say(const std::string& line) {
  std::fprintf(stderr, "vardelix: %s\n", line.c_str());
  notices_.post(line, now());
}

void Sandbox::togglePanel() {
  if (!panel_) return;
  panelShown_ = !panelShown_;
  if (panelShown_) {
    look_.suspend();
    // Listed afresh at each opening, so files added while the program runs turn up.
    modelFiles_ = listModelFiles(kModelFolder);
  } else {
    look_.resume();
  }
}

void Sandbox::takeHold() {
  PlayerBody* camera = cameraOf(world);
  if (!camera) return;
  std::string why;
  if (!grab_.take(world, *camera, why)) say(why);
  notices_.collectRefusals(now());
}

void Sandbox::letGo() {
  grab_.release(world);
  // Cleared here for every way of letting go, so that a later left button release does not end a
  // hold taken with the middle button.
  grabbedWithCtrl_ = false;
}

void Sandbox::restart() {
  letGo();
  grab_.forget();
  // The bodies are the program's and live on the heap; their particles go
  // with the world's records.
  std::vector<BodyHooks*> bodies(world.bodies, world.bodies + world.bodyCount);
  // The body pointers were copied out above, so deleting them below does not depend on what the
  // registry holds after init. The grab was released and forgotten before this for the same
  // reason: its particle belongs to the old records.
  world.init(kWorldExtent, kWorldExtent, kWorldExtent, kWorldCellSize, kWorldCellSize,
             kWorldCellSize);
  scene.init();
  currentModel.clear();
  for (BodyHooks* body : bodies) delete body;
  // These globals outlive the world and are set back by hand. Pause and importHeight are left
  // alone, so a restart while paused stays paused.
  placementHeight = kStartPlacementHeight;
  renderMode = 0;
  ::buildStartupScene(world, scene, currentModel, look_, platform_.textures, false);
  say("restarted: the start-up scene, without data/saved.phy");
}

bool Sandbox::loadFile(const std::string& path) {
  const std::string name = fileName(path);
  const MeshImportResult read =
      readModelFile(path.c_str(), importHeight, currentModel, platform_.textures);
  for (const std::string& warning : read.warnings)
    std::fprintf(stderr, "vardelix: %s: %s\n", name.c_str(), warning.c_str());
  if (!read.ok) {
    say("could not load " + name + ": " + read.error);
    return false;
  }
  placementHeight = kFilePlacementHeight;
  if (panel_) {
    // Remembered as soon as it has been read, so a file that then finds no room in the world is
    // still offered again.
    rememberRecent(memory_, absolute(path));
    writeOverlayMemory(kOverlayMemoryPath, memory_);
  }
  // The differences give the new body's share: 100 particles before and 164 after are reported as
  // 64.
  const int particlesBefore = world.particleCount;
  const int springsBefore = world.springCount;
  std::string refusal;
  Body* body = placeMesh(world, scene, logStream, currentModel, kFilePlacementX, placementHeight,
                         kFilePlacementZ, refusal);
  // Collected before say posts its own line, which then replaces the bare refusal with one that
  // names the file.
  notices_.collectRefusals(now());
  if (!body) {
    say(name + ": " + (refusal.empty() ? std::string("could not be placed") : refusal));
    return false;
  }
  say("placed " + name + ": " + std::to_string(world.particleCount - particlesBefore) +
      " particles, " + std::to_string(world.springCount - springsBefore) +
      " springs (F7 lets it fall)");
  modelFiles_ = listModelFiles(kModelFolder);
  return true;
}

void Sandbox::runKeyCommand(int virtualKey) {
  switch (virtualKey) {
    case kVkTab:
      togglePanel();
      break;
    case kVkPause:
    case kVkB:
      paused_ = !paused_;
      // Without this, N followed by resume and pause within one frame would still run that frame's
      // steps.
      stepArmed_ = false;
      say(paused_ ? "paused (N: one frame's steps; Pause or B: resume)" : "running");
      break;
    case kVkN:
      // From a running world N first stops it, so the next N is one frame.
      if (!paused_) {
        paused_ = true;
        say("paused (N: one frame's steps; Pause or B: resume)");
      } else {
        // Stays set until draw clears it, so each step call of the frame goes through, not just
        // the first.
        stepArmed_ = true;
      }
      break;
    case kVkHome:
      restart();
      break;
    case kVkC:
      // The back buffer holds the frame only between its draw and the swap.
      screenshotWanted_ = true;
      break;
    case kVkV:
      // A false result means nothing is held, so held() is followed only in the other branch.
      if (!grab_.togglePin())
        say("V pins what you hold: take hold with the middle button (or Ctrl + left)");
      else
        say(grab_.held()->fixed ? "pinned" : "unpinned");
      break;
    case kVkP:
    case kVkR:
      // A save must not keep the grab's tie, and a read replaces the records
      // it holds.
      letGo();
      ::runKeyCommand(world, scene, currentModel, platform_.textures, virtualKey);
      if (virtualKey == kVkR) grab_.forget();
      break;
    default:
      ::runKeyCommand(world, scene, currentModel, platform_.textures, virtualKey);
      break;
  }
  notices_.collectRefusals(now());
}

// True ends the handling of a message here; false passes it on to the program's defaults. The
// panel claims presses only while it is shown, but a release of the middle button lets go wherever
// the pointer is, so a hold cannot get stuck over the panel.
bool Sandbox::interceptMessage(const WindowMessage& message) {
  const bool panelHasMouse = panel_ && panelShown_ && panel_->wantsMouse();
  switch (message.kind) {
    case MessageKind::KeyDown:
      // Typed into a field of the panel; the field has it through the tap.
      return panel_ && panelShown_ && panel_->wantsTyping();
    case MessageKind::LeftButtonDown:
      if (panelHasMouse) return true;
      if (message.first & kButtonWithCtrl) {
        takeHold();
        // Taking hold can fail, so the flag follows what is really held.
        grabbedWithCtrl_ = grab_.held() != nullptr;
        return true;
      }
      return false;
    case MessageKind::LeftButtonUp:
      // The flag decides, not the Ctrl key, which may have been let go before the button.
      if (grabbedWithCtrl_) letGo();
      return false;  // the beam's button byte is let go of as always
    case MessageKind::RightButtonDown:
      return panelHasMouse;
    case MessageKind::MiddleButtonDown:
      if (!panelHasMouse) takeHold();
      return true;
    case MessageKind::MiddleButtonUp:
      letGo();
      return true;
    case MessageKind::FileDrop:
      loadFile(message.path);
      return true;
    default:
      return false;
  }
}

void Sandbox::step() {
  if (paused_ && !stepArmed_) return;
  // The hold follows the camera before every step, so the pull stays current when a frame has
  // several. Only world.step is timed.
  if (grab_.held())
    if (PlayerBody* camera = cameraOf(world)) grab_.follow(world, *camera);
  const auto before = now();
  world.step();
  stats_.addStep(now() - before);
  ++stepsTaken_;
}

void Sandbox::saveScreenshotNow() {
  // Cleared before the attempt, so a failed save is reported once and not tried again each frame.
  screenshotWanted_ = false;
  std::string path, error;
  if (saveScreenshot(kScreenshotFolder, path, error))
    say("screenshot saved: " + path);
  else
    say("no screenshot: " + error);
}

// Ties the grab has let go of are inactive springs too, but did not break: 5 inactive with 2
// released count as 3. The result never drops below 0. Every spring is visited, so overlayContent
// asks only while the panel is open.
int Sandbox::brokenSprings() const {
  int broken = 0;
  for (int i = 0; i < world.springCount; ++i) broken += world.springs[i].active ? 0 : 1;
  return std::max(0, broken - grab_.released());
}

std::string Sandbox::notice() {
  return notices_.current(now());
}

std::string Sandbox::hint() {
  return now() < hintUntil_ ? kHint : std::string();
}

OverlayContent Sandbox::overlayContent() {
  OverlayContent c;
  c.panelShown = panelShown_;
  const FrameStats::Figures& f = stats_.figures();
  OverlayStats& s = c.stats;
  s.ready = f.ready;
  s.framesPerSecond = f.framesPerSecond;
  s.msPerStep = f.msPerStep;
  s.msPerDraw = f.msPerDraw;
  s.stepsPerFrame = substepsPerFrame;
  s.paused = paused_;
  s.particles = world.particleCount;
  s.particlePool = kMaxParticles;
  s.springs = world.springCount;
  s.springPool = kMaxSprings;
  s.skinTriangles = scene.triangleCount;
  s.skinTrianglePool = kMaxSkinTriangles;
  s.bodies = world.bodyCount;
  s.bodyPool = kMaxBodies;
  if (panelShown_) {
    s.brokenSprings = brokenSprings();
    c.commands = sandboxCommands();
    c.controls = sandboxControls();
    c.modelFiles = modelFiles_;
    c.recentFiles = memory_.recent;
  }
  // The order is an index shared with the table in apply; a flag moved in one must move in the
  // other, or a click would switch something else.
  const std::uint8_t flags[kRenderFlagCount] = {
      scene.drawParticles, scene.drawSprings,       scene.drawSkin,           scene.drawFloor,
      scene.drawAxes,      scene.drawHiddenSprings, scene.drawHiddenParticles};
  std::copy(std::begin(flags), std::end(flags), c.renderFlags);
  c.importHeight = importHeight;
  c.notice = notice();
  c.hint = hint();
  return c;
}

void Sandbox::apply(const OverlayActions& actions) {
  for (int key : actions.keys) {
    // The driver re-creates the window when it finds F12's byte set.
    if (key == kVkF12)
      KeyState[kVkF12] = 1;
    else
      runKeyCommand(key);
  }
  if (actions.toggledFlag >= 0 && actions.toggledFlag < kRenderFlagCount) {
    std::uint8_t* const flags[kRenderFlagCount] = {
        &scene.drawParticles, &scene.drawSprings,       &scene.drawSkin,           &scene.drawFloor,
        &scene.drawAxes,      &scene.drawHiddenSprings, &scene.drawHiddenParticles};
    std::uint8_t& flag = *flags[actions.toggledFlag];
    flag = flag ? 0 : 1;
  }
  if (actions.importHeightChanged)
    importHeight = std::clamp(actions.importHeight, kMinImportHeight, kMaxImportHeight);
  // Comes after the height, so a file chosen in the same frame is scaled to the new one.
  if (!actions.chosenFile.empty()) loadFile(actions.chosenFile);
}

void Sandbox::draw() {
  const auto before = now();
  drawScene(scene, world);
  stats_.addDraw(now() - before);
  // Taken before the overlay: the picture is the world's, not the panel's.
  if (screenshotWanted_) saveScreenshotNow();
  // The frame's steps are over by now, so a single step ends here.
  stepArmed_ = false;
  notices_.collectRefusals(now());
  if (panel_) {
    if (!hintStarted_) {
      // Started at the first draw, so the time spent building the scene does not eat into the
      // hint's 8 seconds. It is marked as shown on disk at once, and later runs skip it.
      hintStarted_ = true;
      if (!memory_.hintShown) {
        hintUntil_ = now() + kHintShownFor;
        memory_.hintShown = true;
        writeOverlayMemory(kOverlayMemoryPath, memory_);
      }
    }
    // A re-created window hides the pointer again.
    if (panelShown_) platform_.cursor.showCursor(true);
    // The scene is already drawn, so what these actions change in it shows from the next frame.
    apply(panel_->draw(overlayContent()));
  }
  stats_.endFrame(now());
}
