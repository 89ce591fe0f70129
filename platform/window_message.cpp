/*
 * Keeps at most one quit request, set by posting and cleared by taking.
 */
#include "platform/window_message.h"

namespace {

bool quitPending = false;
int quitCode = 0;

}  // namespace

void postQuitMessage(int code) {
  quitPending = true;
  quitCode = code;
}

bool takeQuitRequest(int& code) {
  // With nothing pending, code is left untouched.
  if (!quitPending) return false;
  quitPending = false;
  code = quitCode;
  return true;
}
