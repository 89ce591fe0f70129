#pragma once

#include <cstdint>

// The model reader uploads material textures through these, so the model code
// builds and tests without a rendering context. The renderer installs the
// real uploads; until then each leaves the name slot untouched.
struct TextureLoaders {
  using Upload = void (*)(std::uint32_t* names, const char* path, int index);
  Upload bmp = nullptr;
  Upload jpeg = nullptr;
  Upload tga = nullptr;
};

TextureLoaders& textureLoaders();
