/*
 * Reports a refused texture, the message box first and then the stderr line; null skips either.
 */
#include "render/texture_refusal.h"

#include <cstdio>

void reportTextureRefused(const char* path, const char* reason, const ReaderBox* box) {
  if (box) showMessage(box->text, box->title, box->icon, MessageOwner::ProgramWindow);
  if (reason) std::fprintf(stderr, "vardelix: cannot use texture %s: %s\n", path, reason);
}
