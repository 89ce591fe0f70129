#pragma once

#include "platform/message_box.h"

// The message box a texture reader shows when it cannot read its file.
struct ReaderBox {
  const char* text;
  const char* title;
  MessageIcon icon;
};

// A texture file that a reader refuses: the reader's message box when it has
// one, then one line on stderr naming the file and the reason. Either may
// be none: a TGA of a depth it does not read shows no box, and a BMP that
// SDL refuses has SDL's error text in its box (which goes to stderr too)
// and no line of its own. The upload that asked for the picture then ends
// the program.
void reportTextureRefused(const char* path, const char* reason, const ReaderBox* box);
