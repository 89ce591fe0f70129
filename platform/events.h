#pragma once

struct SDL_Window;

#include "platform/window_message.h"

// Takes the next pending message without waiting. Window-system events the
// program has no message for are skipped; the quit request comes once nothing
// else is pending. False when the queue is empty.
bool takeWindowMessage(WindowMessage& message);

// SDL lets go of every held key when the focused window is destroyed and
// presses the ones still down again when the next window takes the focus.
// Neither is the user's doing: a held F12 would re-create the window again
// and again. Windows are destroyed through this, and the made-up presses are
// dropped, so a key held across a re-creation simply stays down; one let go
// meanwhile is released when the new window takes the focus.
void destroyWindowKeepingKeys(SDL_Window* window);
