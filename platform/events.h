#pragma once

#include "platform/window_message.h"

// Takes the next pending message without waiting. Window-system events the
// program has no message for are skipped; the quit request comes once nothing
// else is pending. False when the queue is empty.
bool takeWindowMessage(WindowMessage& message);
