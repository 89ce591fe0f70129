#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void showMessage(const char* text, const char* title, MessageIcon icon) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  const char* noModal = std::getenv("VARDELIX_NO_MODAL");
  if (noModal && std::strcmp(noModal, "1") == 0) return;
  Uint32 flags =
      icon == MessageIcon::Exclamation ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  // No owner window: a box shown while the window is being torn down must not
  // depend on it.
  SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
}
