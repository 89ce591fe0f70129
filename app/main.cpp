/*
 * Turns the command line into a running sandbox: options are parsed, the data folder is entered,
 * and the sandbox is built and handed to runProgram, whose result becomes the exit status. The
 * message boxes exist before the folder is entered, so a failure there can be shown. The objects
 * are locals of main and are destroyed in reverse order, the sandbox before the overlay.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/data_folder.h"
#include "app/driver.h"
#include "app/globals.h"
#include "app/options.h"
#include "app/sandbox.h"
#include "platform/sdl_platform.h"
#include "render/overlay.h"
#include "render/texture_loader.h"
#include "world/step_threads.h"

int main(int argc, char** argv) {
  ProgramOptions options;
  switch (parseProgramOptions(argc, argv, options, stdout, stderr)) {
    case ParseOutcome::ExitSuccess:
      return 0;
    case ParseOutcome::ExitUsage:
      return kUsageExitStatus;
    case ParseOutcome::Run:
      break;
  }
  SdlWindowSystem window;
  SdlCursor cursor;
  SdlMessageBoxes messages;
  GlTextureUploads textures(messages);
  SteadyClock clock;
  // A FILE named relative to where the program was started, not to the data
  // folder it works in.
  SandboxOptions sandboxOptions;
  sandboxOptions.readSavedWorld = !options.fresh;
  if (!options.modelFile.empty()) {
    std::error_code ec;
    // Must run before enterDataFolder changes the current folder: started in /tmp, a.ms3d becomes
    // /tmp/a.ms3d.
    const std::filesystem::path file = std::filesystem::absolute(options.modelFile, ec);
    sandboxOptions.modelFile = ec ? options.modelFile : file.string();
  }
  // Before anything opens a file: every path below is data/... in there.
  std::string error;
  if (!enterDataFolder(options, error)) {
    messages.showMessage(error.c_str(), "ERROR", MessageIcon::Exclamation, MessageOwner::None);
    return 1;
  }
  world.setStepThreads(options.threads > 0 ? options.threads : defaultStepThreads());
  Platform platform{window, cursor, textures, messages, clock};
  std::unique_ptr<ImGuiOverlay> overlay;
  if (options.overlay && overlayAllowedByEnvironment(std::getenv("VARDELIX_NO_OVERLAY"))) {
    overlay = std::make_unique<ImGuiOverlay>();
    // Captures the local pointer by reference, so overlay must outlive every event the tap
    // receives.
    window.setEventTap([&overlay](const SDL_Event& event) { overlay->processEvent(event); });
  }
  Sandbox sandbox(platform, sandboxOptions, overlay.get());
  return runProgram(window, sandbox, options);
}
