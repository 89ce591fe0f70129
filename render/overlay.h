#pragma once

#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;

// The sandbox's overlay as it is drawn: a panel with the stats, every
// command, the render flags and the mesh files; a hint at the very first
// start; one line in the corner for what was just done or refused. The app
// fills an OverlayContent each frame and acts on the OverlayActions it gets
// back, between frames, as it acts on keys; the drawing keeps no program
// state of its own.

struct OverlayStats {
  bool ready = false;  // false until the figures were first measured
  double framesPerSecond = 0.0;
  double msPerStep = 0.0;
  double msPerDraw = 0.0;
  int stepsPerFrame = 0;
  bool paused = false;
  int particles = 0, particlePool = 0;
  int springs = 0, springPool = 0;
  int skinTriangles = 0, skinTrianglePool = 0;
  int brokenSprings = 0;
  int bodies = 0, bodyPool = 0;
};

// One key command as a button, its key named beside it.
struct OverlayCommand {
  const char* label;
  const char* keys;  // as the user presses them, e.g. "Pause, B"
  int virtualKey;    // what the button runs, as if that key were pressed
};

// A control polled while held rather than run once: shown as help only.
struct OverlayControl {
  const char* keys;
  const char* what;
};

// The seven render flags in the scene's order.
inline constexpr int kRenderFlagCount = 7;
inline constexpr const char* kRenderFlagNames[kRenderFlagCount] = {
    "particles", "springs", "skin", "floor", "axes", "hidden springs", "hidden particles"};

struct OverlayContent {
  bool panelShown = false;
  OverlayStats stats;
  std::vector<OverlayCommand> commands;
  std::vector<OverlayControl> controls;
  std::uint8_t renderFlags[kRenderFlagCount] = {};
  float importHeight = 0.0f;
  std::vector<std::string> modelFiles;   // data/model/..., as the program opens them
  std::vector<std::string> recentFiles;  // most recent first
  std::string notice;                    // the corner line; empty for none
  std::string hint;                      // the first-start hint; empty for none
};

struct OverlayActions {
  std::vector<int> keys;   // commands clicked, as their virtual keys, in order
  int toggledFlag = -1;    // render flag clicked, 0 .. kRenderFlagCount - 1
  std::string chosenFile;  // a file clicked in the lists
  bool importHeightChanged = false;
  float importHeight = 0.0f;
};

// What the sandbox asks of the overlay's drawing.
class OverlayPanel {
 public:
  virtual ~OverlayPanel() = default;
  // Draws the frame's overlay over what is drawn; nothing at all when the
  // content shows nothing. The clicks come back as actions.
  virtual OverlayActions draw(const OverlayContent& content) = 0;
  // Whether the last frame's panel had the pointer (a press there is the
  // panel's) or a text field was being typed in (keys are the field's).
  virtual bool wantsMouse() const = 0;
  virtual bool wantsTyping() const = 0;
};

// The overlay drawn with Dear ImGui on the program's window and context.
// Started at its first draw, so the textures of the start-up scene get the
// names they always had; it follows the window through re-creations.
class ImGuiOverlay final : public OverlayPanel {
 public:
  ImGuiOverlay() = default;
  ~ImGuiOverlay() override;
  ImGuiOverlay(const ImGuiOverlay&) = delete;
  ImGuiOverlay& operator=(const ImGuiOverlay&) = delete;

  // Every window-system event, as it is taken (the window system's tap).
  void processEvent(const SDL_Event& event);

  OverlayActions draw(const OverlayContent& content) override;
  bool wantsMouse() const override;
  bool wantsTyping() const override;

 private:
  bool start();
  void stop();

  bool started_ = false;
  bool failed_ = false;  // could not be set up: draws nothing from then on
  SDL_Window* window_ = nullptr;
};
