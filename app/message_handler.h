#pragma once

#include "app/driver.h"
#include "platform/platform.h"
#include "platform/window_message.h"

// Keeps KeyState, MouseButtons and windowActive, forwards size changes to the
// view, turns the close request into a quit request and runs the program's
// key commands, after the program's own interceptMessage has had its look.
// Returns the message's result; 0 for everything the program
// has no default handling for.
long handleWindowMessage(const WindowMessage& message, WindowSystem& window, Program& program);
