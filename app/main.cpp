#include "app/driver.h"
#include "app/sandbox.h"
#include "platform/sdl_platform.h"
#include "render/texture_loader.h"

int main() {
  SdlWindowSystem window;
  SdlCursor cursor;
  GlTextureUploads textures;
  SdlMessageBoxes messages;
  SteadyClock clock;
  Platform platform{window, cursor, textures, messages, clock};
  Sandbox sandbox(platform);
  return runProgram(window, sandbox);
}
