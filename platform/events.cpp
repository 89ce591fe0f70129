#include "platform/events.h"

#include <SDL.h>

#include "platform/keys.h"
#include "platform/window.h"

namespace {

// Keys SDL let go of while a window was destroyed, the user still holding
// them as far as the program knows.
bool heldThroughDestroy[SDL_NUM_SCANCODES] = {};
bool destroying = false;

// The code each held key was pressed as, 0 for none: its release lets go of
// that code even when NumLock or the layout changed while it was held, so no
// code is left down that no release would clear.
int pressedAs[SDL_NUM_SCANCODES] = {};

int releasedCode(const SDL_Keysym& keysym) {
  const int scancode = keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
    return virtualKeyCode(keysym.sym, keysym.scancode, keysym.mod);
  const int pressed = pressedAs[scancode];
  pressedAs[scancode] = 0;
  return pressed ? pressed : virtualKeyCode(keysym.sym, keysym.scancode, keysym.mod);
}

int SDLCALL keepHeldKeys(void*, SDL_Event* event) {
  if (event->type == SDL_KEYUP && destroying) {
    heldThroughDestroy[event->key.keysym.scancode] = true;
    return 0;
  }
  // The press SDL makes up when the next window takes the focus; dropped as
  // it is queued, ahead of anything the user does after it.
  if (event->type == SDL_KEYDOWN && !event->key.repeat &&
      heldThroughDestroy[event->key.keysym.scancode]) {
    heldThroughDestroy[event->key.keysym.scancode] = false;
    return 0;
  }
  return 1;
}

// At the new window's focus, SDL has pressed again every key still down; the
// rest were let go while no window had the focus.
void releaseKeysLetGoMeanwhile() {
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    if (!heldThroughDestroy[sc]) continue;
    heldThroughDestroy[sc] = false;
    SDL_Event release{};
    release.type = SDL_KEYUP;
    release.key.state = SDL_RELEASED;
    release.key.keysym.scancode = static_cast<SDL_Scancode>(sc);
    release.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
    SDL_PushEvent(&release);
  }
}

std::uint32_t activation(bool active) {
  bool minimised = windowHandle && (SDL_GetWindowFlags(windowHandle) & SDL_WINDOW_MINIMIZED);
  return packLowHigh(active ? 1 : 0, minimised ? 1 : 0);
}

// Stale events of a window closed by a re-creation are dropped.
bool forCurrentWindow(const SDL_WindowEvent& event) {
  return windowHandle && event.windowID == SDL_GetWindowID(windowHandle);
}

bool translateWindowEvent(const SDL_WindowEvent& event, WindowMessage& message) {
  if (!forCurrentWindow(event)) return false;
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      message = {MessageKind::Size, 0, packLowHigh(event.data1, event.data2)};
      return true;
    case SDL_WINDOWEVENT_MINIMIZED:
      message = {MessageKind::Activation, packLowHigh(0, 1), 0};
      return true;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      message = {MessageKind::Activation, packLowHigh(1, 0), 0};
      return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      releaseKeysLetGoMeanwhile();
      message = {MessageKind::Activation, activation(true), 0};
      return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      message = {MessageKind::Activation, activation(false), 0};
      return true;
    case SDL_WINDOWEVENT_CLOSE:
      message = {MessageKind::Close, 0, 0};
      return true;
    default:
      return false;
  }
}

bool translate(const SDL_Event& event, WindowMessage& message) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return translateWindowEvent(event.window, message);
    // Termination signals and the last window closing come as a close request.
    case SDL_QUIT:
      message = {MessageKind::Close, 0, 0};
      return true;
    case SDL_KEYDOWN: {
      const SDL_Keysym& keysym = event.key.keysym;
      const int vk = virtualKeyCode(keysym.sym, keysym.scancode, keysym.mod);
      if (vk == 0 || isSystemKey(vk, keysym.mod)) return false;
      const bool known = keysym.scancode >= 0 && keysym.scancode < SDL_NUM_SCANCODES;
      // A held F12 re-creates the window once, not at the key-repeat rate.
      // SDL marks the repeats as such, except in a window made after the
      // press, where it no longer knows the key is down; we still do.
      if (vk == kVkF12 && (event.key.repeat || (known && pressedAs[keysym.scancode] == vk)))
        return false;
      if (known) pressedAs[keysym.scancode] = vk;
      message = {MessageKind::KeyDown, static_cast<std::uint32_t>(vk), 0};
      return true;
    }
    case SDL_KEYUP: {
      // Releases are always delivered, Alt held or not, so a key pressed
      // before Alt never stays down.
      const int vk = releasedCode(event.key.keysym);
      if (vk == 0) return false;
      message = {MessageKind::KeyUp, static_cast<std::uint32_t>(vk), 0};
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      message = {};
      if (event.button.button == SDL_BUTTON_LEFT) {
        message.kind = down ? MessageKind::LeftButtonDown : MessageKind::LeftButtonUp;
        if (down && (SDL_GetModState() & KMOD_CTRL)) message.first = kButtonWithCtrl;
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        message.kind = down ? MessageKind::RightButtonDown : MessageKind::RightButtonUp;
      } else if (event.button.button == SDL_BUTTON_MIDDLE) {
        message.kind = down ? MessageKind::MiddleButtonDown : MessageKind::MiddleButtonUp;
      } else {
        return false;
      }
      return true;
    }
    case SDL_DROPFILE:
      if (!event.drop.file) return false;
      message = {MessageKind::FileDrop, 0, 0, event.drop.file};
      return true;
    default:
      return false;
  }
}

}  // namespace

bool takeWindowMessage(WindowMessage& message, const EventTap& tap) {
  SDL_Event event;
  while (SDL_WasInit(SDL_INIT_VIDEO) && SDL_PollEvent(&event)) {
    if (tap) tap(event);
    const bool translated = translate(event, message);
    // The dropped name is SDL's to hand over and ours to free.
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
    if (translated) return true;
  }
  int code = 0;
  if (takeQuitRequest(code)) {
    message = {MessageKind::Quit, static_cast<std::uint32_t>(code), 0};
    return true;
  }
  return false;
}

void destroyWindowKeepingKeys(SDL_Window* window) {
  SDL_EventFilter filter = nullptr;
  void* data = nullptr;
  if (!SDL_GetEventFilter(&filter, &data)) SDL_SetEventFilter(keepHeldKeys, nullptr);
  destroying = true;
  SDL_DestroyWindow(window);
  destroying = false;
}
