#pragma once

#include <cstdint>

#include "platform/platform.h"

// Each reads an image file, uploads it as a new mipmapped texture, writes its
// name into names[index] and leaves it bound. An absent path does nothing. A
// file that cannot be read ends the program.
void loadBmpTexture(std::uint32_t* names, const char* path, int index);
void loadJpegTexture(std::uint32_t* names, const char* path, int index);
void loadTgaTexture(std::uint32_t* names, const char* path, int index);

// The uploads above as the platform's texture uploads, into the rendering
// context current at the time of the call.
class GlTextureUploads final : public TextureUploads {
 public:
  void uploadTexture(TextureKind kind, std::uint32_t* names, const char* path, int index) override;
};
