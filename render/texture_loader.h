#pragma once

#include <cstdint>

#include "platform/platform.h"

// Each reads an image file, uploads it as a new mipmapped texture, writes its
// name into names[index] and leaves it bound. An absent path does nothing. A
// file that cannot be read ends the program, after the reader's box through
// `messages` and a line on stderr naming the file and the reason.
void loadBmpTexture(MessageBoxes& messages, std::uint32_t* names, const char* path, int index);
void loadJpegTexture(MessageBoxes& messages, std::uint32_t* names, const char* path, int index);
void loadTgaTexture(MessageBoxes& messages, std::uint32_t* names, const char* path, int index);

// The uploads above as the platform's texture uploads, into the rendering
// context current at the time of the call, with refusals shown through the
// platform's message boxes.
class GlTextureUploads final : public TextureUploads {
 public:
  explicit GlTextureUploads(MessageBoxes& messages) : messages(messages) {}
  void uploadTexture(TextureKind kind, std::uint32_t* names, const char* path, int index) override;

 private:
  MessageBoxes& messages;
};
