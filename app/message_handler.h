#pragma once

#include "platform/window_message.h"

// Keeps KeyState, MouseButtons and windowActive, forwards size changes to the
// view, turns the close request into a quit request and runs the key commands.
// Returns the message's result; 0 for everything the program has no default
// handling for.
long handleWindowMessage(const WindowMessage& message);
