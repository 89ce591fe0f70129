/*
 * Logs to stderr, then blocks in SDL's message box unless the environment turns it off.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/termination_signals.h"
#include "platform/window.h"

void showMessage(const char* text, const char* title, MessageIcon icon, MessageOwner owner) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  const char* noModal = std::getenv("VARDELIX_NO_MODAL");
  // Exactly "1" skips the box; an empty value or "0" still shows it.
  if (noModal && std::strcmp(noModal, "1") == 0) return;
  Uint32 flags = 0;
  if (icon == MessageIcon::Exclamation) flags = SDL_MESSAGEBOX_WARNING;
  if (icon == MessageIcon::Information) flags = SDL_MESSAGEBOX_INFORMATION;
  SDL_Window* parent = owner == MessageOwner::ProgramWindow ? windowHandle : nullptr;
  // Lives until the box returns, then its destructor restores the previous handlers.
  EndOnTerminationSignals endOnSignal;
  SDL_ShowSimpleMessageBox(flags, title, text, parent);
}
