/*
 * Runs one Dear ImGui frame per draw call, on top of whatever the scene has drawn. The content
 * goes in read-only and passes down through the panel's sections, which write clicks into a single
 * OverlayActions that draw returns; no command is run here. The toolkit is set up at the first
 * draw that finds a window. Events given to processEvent feed the next frame, and wantsMouse and
 * wantsTyping answer from the toolkit's state after the latest one.
 */
#include "render/overlay.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_sdl.h>

#include <cfloat>
#include <filesystem>

#include "platform/window.h"

namespace {

// Room left around the panel and the corner lines, in pixels.
constexpr float kMargin = 10.0f;
// Only the width at first use; the user can resize the panel afterwards.
constexpr float kPanelWidth = 390.0f;
// Where the key names start in the command table.
constexpr float kKeyColumnWidth = 110.0f;

// Windows that only show a line: never take the pointer or the focus.
constexpr ImGuiWindowFlags kLineFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// The pivot says which corner of the window lands on `at`: (0, 0) is its top left, (0, 1) its
// bottom left, so a notice of several lines grows upward from the margin.
void drawLine(const char* id, const std::string& text, ImVec2 at, ImVec2 pivot) {
  ImGui::SetNextWindowPos(at, ImGuiCond_Always, pivot);
  ImGui::SetNextWindowBgAlpha(0.7f);
  ImGui::Begin(id, nullptr, kLineFlags);
  // Unformatted, so a percent sign in a file name or message is not taken as a format.
  ImGui::TextUnformatted(text.c_str());
  ImGui::End();
}

// Only the timings wait for `ready`; the counts below are shown from the first frame, each against
// the size of its pool.
void drawStats(const OverlayStats& s) {
  if (s.ready)
    ImGui::Text("%.1f fps   %.2f ms per step   %.2f ms per draw", s.framesPerSecond, s.msPerStep,
                s.msPerDraw);
  else
    ImGui::TextUnformatted("measuring ...");
  ImGui::Text("steps per frame: %d%s", s.stepsPerFrame, s.paused ? "   (paused)" : "");
  ImGui::Text("particles: %d / %d", s.particles, s.particlePool);
  ImGui::Text("springs: %d / %d   broken: %d", s.springs, s.springPool, s.brokenSprings);
  ImGui::Text("skin triangles: %d / %d", s.skinTriangles, s.skinTrianglePool);
  ImGui::Text("bodies: %d / %d", s.bodies, s.bodyPool);
}

// A click only queues the command's virtual key. Labels must differ from one another, since ImGui
// derives a button's identity from its label.
void drawCommands(const OverlayContent& c, OverlayActions& actions) {
  // EndTable may be called only when BeginTable returned true, which it does not when the table is
  // clipped away.
  if (ImGui::BeginTable("commands", 2)) {
    ImGui::TableSetupColumn("command", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthFixed, kKeyColumnWidth);
    for (const OverlayCommand& command : c.commands) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      if (ImGui::Button(command.label)) actions.keys.push_back(command.virtualKey);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextDisabled("%s", command.keys);
    }
    // Held controls go in the same table so that their keys line up with those of the commands.
    for (const OverlayControl& control : c.controls) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(control.what);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextDisabled("%s", control.keys);
    }
    ImGui::EndTable();
  }
}

// The checkbox changes a local copy. The tick stays changed only if the app flips the flag before
// it fills the next content.
void drawRenderFlags(const OverlayContent& c, OverlayActions& actions) {
  for (int i = 0; i < kRenderFlagCount; ++i) {
    bool on = c.renderFlags[i] != 0;
    if (ImGui::Checkbox(kRenderFlagNames[i], &on)) actions.toggledFlag = i;
    // Two flags to a row: 0, 2 and 4 are followed by a partner at x = 180, while 6, the last, has
    // none because 7 < 7 fails.
    if (i % 2 == 0 && i + 1 < kRenderFlagCount) ImGui::SameLine(180.0f);
  }
}

// `id` keeps the two lists apart, as one file may stand in both, and the index keeps apart files
// of the same name from different folders. The full path is what is returned and shown as the
// tooltip.
void drawFileList(const char* id, const std::vector<std::string>& files, OverlayActions& actions) {
  ImGui::PushID(id);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const std::string name = std::filesystem::path(files[i]).filename().string();
    if (ImGui::Selectable(name.c_str())) actions.chosenFile = files[i];
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", files[i].c_str());
    ImGui::PopID();
  }
  ImGui::PopID();
}

// The height field edits a copy and reports it only in a frame where it was edited; its buttons
// step by 5, or by 25 with Ctrl held.
void drawFiles(const OverlayContent& c, OverlayActions& actions) {
  float height = c.importHeight;
  ImGui::SetNextItemWidth(140.0f);
  if (ImGui::InputFloat("import height", &height, 5.0f, 25.0f, "%.0f")) {
    actions.importHeightChanged = true;
    actions.importHeight = height;
  }
  ImGui::TextDisabled("a mesh is scaled to this height; smaller makes fewer particles");
  ImGui::TextUnformatted("data/model:");
  if (c.modelFiles.empty()) ImGui::TextDisabled("  (none)");
  drawFileList("model", c.modelFiles, actions);
  ImGui::TextUnformatted("recent:");
  if (c.recentFiles.empty()) ImGui::TextDisabled("  (none yet)");
  drawFileList("recent", c.recentFiles, actions);
  ImGui::TextDisabled("Drop a mesh file on the window to load and place it.");
}

void drawPanel(const OverlayContent& c, ImVec2 display, OverlayActions& actions) {
  // On the right, so the world's middle and left stay in sight.
  ImGui::SetNextWindowPos(ImVec2(display.x - kMargin, kMargin), ImGuiCond_FirstUseEver,
                          ImVec2(1.0f, 0.0f));
  // On a display 1024 wide the panel first spans x = 624 to 1014. With no ini file to remember a
  // layout, each run starts from this one.
  ImGui::SetNextWindowSize(ImVec2(kPanelWidth, display.y - 2 * kMargin), ImGuiCond_FirstUseEver);
  // Applied every frame, unlike the first-use size, so the panel shrinks with a window made lower:
  // at 768 high it is at most 748.
  ImGui::SetNextWindowSizeConstraints(ImVec2(200.0f, 100.0f),
                                      ImVec2(FLT_MAX, display.y - 2 * kMargin));
  ImGui::Begin("Vardelix", nullptr, ImGuiWindowFlags_NoCollapse);
  if (ImGui::CollapsingHeader("Stats", ImGuiTreeNodeFlags_DefaultOpen)) drawStats(c.stats);
  if (ImGui::CollapsingHeader("Commands and keys", ImGuiTreeNodeFlags_DefaultOpen))
    drawCommands(c, actions);
  if (ImGui::CollapsingHeader("Render flags", ImGuiTreeNodeFlags_DefaultOpen))
    drawRenderFlags(c, actions);
  if (ImGui::CollapsingHeader("Mesh files", ImGuiTreeNodeFlags_DefaultOpen)) drawFiles(c, actions);
  // End must follow Begin whatever Begin returned, hence no test of its result.
  ImGui::End();
}

}  // namespace

// The backend deletes its GL objects here, so an overlay that was started must go while its
// rendering context is still current.
ImGuiOverlay::~ImGuiOverlay() {
  stop();
}

// The ImGui context comes first, because both backends keep their state in its IO.
bool ImGuiOverlay::start() {
  if (!windowHandle || !renderContext) return false;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Nothing is written into the data folder behind the user's back.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The pointer's visibility is the sandbox's: hidden for the mouse look.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui::StyleColorsDark();
  // Set before the backends are tried, since stop does nothing while this is false and a
  // half-finished start has to be undone.
  started_ = true;
  window_ = windowHandle;
  if (!ImGui_ImplSDL2_InitForOpenGL(window_, renderContext) || !ImGui_ImplOpenGL2_Init()) {
    stop();
    return false;
  }
  return true;
}

// Undoes start in reverse order. The user data pointers tell which backends came up, so this also
// works after only one of them did; a second call does nothing.
void ImGuiOverlay::stop() {
  if (!started_) return;
  ImGuiIO& io = ImGui::GetIO();
  if (io.BackendRendererUserData) ImGui_ImplOpenGL2_Shutdown();
  if (io.BackendPlatformUserData) ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  started_ = false;
  window_ = nullptr;
}

// Events that arrive before the first draw are dropped, as there is no ImGui context to take them.
void ImGuiOverlay::processEvent(const SDL_Event& event) {
  if (started_) ImGui_ImplSDL2_ProcessEvent(&event);
}

// started_ is tested first because GetIO needs an existing context; the same holds for
// wantsTyping.
bool ImGuiOverlay::wantsMouse() const {
  return started_ && ImGui::GetIO().WantCaptureMouse;
}

bool ImGuiOverlay::wantsTyping() const {
  return started_ && ImGui::GetIO().WantTextInput;
}

// A missing window is not a failure, and the next call tries again. A start that fails with a
// window present is remembered and not repeated.
OverlayActions ImGuiOverlay::draw(const OverlayContent& content) {
  OverlayActions actions;
  if (failed_ || !windowHandle) return actions;
  if (!started_ && !start()) {
    failed_ = true;
    return actions;
  }
  // A re-created window is a new SDL window: the platform side follows it.
  if (window_ != windowHandle) {
    // Only the platform backend is tied to the window; the ImGui context stays, and with it the
    // panel's place and size.
    ImGui_ImplSDL2_Shutdown();
    window_ = windowHandle;
    ImGui_ImplSDL2_InitForOpenGL(window_, renderContext);
  }

  // The backends go first: they supply the display size, time and input that ImGui::NewFrame
  // reads.
  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  bool shown = false;
  if (content.panelShown) {
    drawPanel(content, display, actions);
    shown = true;
  }
  if (!content.hint.empty()) {
    drawLine("##hint", content.hint, ImVec2(kMargin, kMargin), ImVec2(0.0f, 0.0f));
    shown = true;
  }
  if (!content.notice.empty()) {
    drawLine("##notice", content.notice, ImVec2(kMargin, display.y - kMargin), ImVec2(0.0f, 1.0f));
    shown = true;
  }
  if (!shown) {
    // The frame is still run, so the toolkit's view of the keys and the
    // pointer stays current; nothing reaches GL.
    ImGui::EndFrame();
    return actions;
  }
  // Render also ends the frame, so this path needs no EndFrame.
  ImGui::Render();
  // The scene's next lines are drawn with the current colour and texture
  // coordinate the draw left; the panel's vertex arrays must not change them.
  glPushAttrib(GL_CURRENT_BIT);
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  glPopAttrib();
  return actions;
}
