#pragma once

#include <chrono>
#include <string>

#include "app/driver.h"
#include "app/frame_stats.h"
#include "app/grab.h"
#include "app/look_cursor.h"
#include "app/model_files.h"
#include "app/notices.h"
#include "model/mesh_import.h"
#include "platform/platform.h"
#include "render/overlay.h"

struct SandboxOptions {
  // False (--fresh): the start-up scene is not overwritten by data/saved.phy.
  bool readSavedWorld = true;
  // Loaded and placed once the start-up scene is built; empty for none.
  std::string modelFile;
};

// The sandbox as the driver runs it: the start-up scene, the key commands,
// the step of the program's world and the draw of its scene, on the platform
// it is given, which must outlive it and every body it makes. Over the
// original program it adds pause and single step, restart, screenshots, mesh files
// (at start, dropped, or from the panel), taking hold of particles, and the
// overlay, drawn by `panel` when there is one (none: --no-overlay).
class Sandbox final : public Program {
 public:
  // Where loaded files are placed: above the spot F5 uses, at gman's height.
  static constexpr float kFilePlacementX = 200.0f;
  static constexpr float kFilePlacementHeight = 50.0f;
  static constexpr float kFilePlacementZ = 200.0f;
  static constexpr std::chrono::seconds kHintShownFor{8};
  static constexpr const char* kHint = "Tab: menu, help and stats";

  explicit Sandbox(Platform& platform, SandboxOptions options = {}, OverlayPanel* panel = nullptr);

  void buildStartupScene() override;
  void runKeyCommand(int virtualKey) override;
  void step() override;
  void draw() override;
  bool interceptMessage(const WindowMessage& message) override;

  // Reads the model or mesh file (ms3d by our reader, anything else through
  // the mesh import, scaled to importHeight) into the current model and
  // places it as a new body. False, the world unchanged, when it cannot be
  // read or does not fit; the corner and stderr say why.
  bool loadFile(const std::string& path);
  // The start-up scene afresh, without data/saved.phy.
  void restart();

  bool paused() const { return paused_; }
  bool panelShown() const { return panelShown_; }
  const Grab& grab() const { return grab_; }
  const FrameStats::Figures& figures() const { return stats_.figures(); }
  // World steps run since the start.
  long long stepsTaken() const { return stepsTaken_; }
  // The corner line and the hint as the overlay shows them now.
  std::string notice();
  std::string hint();
  // How tall a mesh file is made (not an ms3d model, which keeps its size).
  float importHeight = kMeshFigureHeight;
  // What the panel shows and does with the content of this frame; the
  // drawing's part is the panel's.
  OverlayContent overlayContent();
  void apply(const OverlayActions& actions);

 private:
  std::chrono::nanoseconds now() { return platform_.clock.now(); }
  // The corner line and stderr.
  void say(const std::string& line);
  void togglePanel();
  void takeHold();
  void letGo();
  void saveScreenshotNow();
  int brokenSprings() const;

  Platform& platform_;
  SandboxOptions options_;
  OverlayPanel* panel_;
  LookCursor look_;
  Grab grab_;
  bool grabbedWithCtrl_ = false;
  NoticeBoard notices_;
  RefusalListening listening_;
  FrameStats stats_;
  OverlayMemory memory_;
  std::vector<std::string> modelFiles_;
  long long stepsTaken_ = 0;
  bool paused_ = false;
  bool stepArmed_ = false;  // N while paused: the next frame runs its steps
  bool screenshotWanted_ = false;
  bool panelShown_ = false;
  bool hintStarted_ = false;
  std::chrono::nanoseconds hintUntil_{0};
};
