#include <string>

#include "app/data_folder.h"
#include "app/driver.h"
#include "app/globals.h"
#include "app/options.h"
#include "app/sandbox.h"
#include "platform/sdl_platform.h"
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
  GlTextureUploads textures;
  SdlMessageBoxes messages;
  SteadyClock clock;
  // Before anything opens a file: every path below is data/... in there.
  std::string error;
  if (!enterDataFolder(options, error)) {
    messages.showMessage(error.c_str(), "ERROR", MessageIcon::Exclamation, MessageOwner::None);
    return 1;
  }
  world.setStepThreads(options.threads > 0 ? options.threads : defaultStepThreads());
  Platform platform{window, cursor, textures, messages, clock};
  Sandbox sandbox(platform, !options.fresh);
  return runProgram(window, sandbox, options);
}
