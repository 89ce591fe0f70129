#pragma once

#include <functional>

#include "platform/window_message.h"

struct SDL_Window;
union SDL_Event;

// Sees every window-system event as it is taken, before it is translated and
// whether or not a message comes of it: the overlay's toolkit takes its input
// so.
using EventTap = std::function<void(const SDL_Event& event)>;

// Takes the next pending message without waiting, showing each event taken
// to `tap` first. Window-system events the program has no message for are
// skipped; the quit request comes once nothing else is pending. False when
// the queue is empty.
bool takeWindowMessage(WindowMessage& message, const EventTap& tap = nullptr);

// SDL lets go of every held key when the focused window is destroyed and
// presses the ones still down again when the next window takes the focus.
// Neither is the user's doing: a held F12 would re-create the window again
// and again. Windows are destroyed through this, and the made-up presses are
// dropped, so a key held across a re-creation simply stays down; one let go
// meanwhile is released when the new window takes the focus. Nor do the
// key-repeat presses of a held F12 come through: one press, one re-creation.
void destroyWindowKeepingKeys(SDL_Window* window);
