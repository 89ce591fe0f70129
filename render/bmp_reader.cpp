#include "render/bmp_reader.h"

#include <SDL.h>

#include <cstddef>
#include <cstring>

#include "platform/message_box.h"

namespace {

std::optional<Image> unreadable() {
  showMessage(SDL_GetError(), "ERROR", MessageIcon::Exclamation);
  return std::nullopt;
}

}  // namespace

std::optional<Image> readBmp(const char* path) {
  SDL_Surface* loaded = SDL_LoadBMP(path);
  if (loaded == nullptr) return unreadable();
  // Whatever the file's depth (palette, 16, 24, 32 bits), one byte each of
  // red, green, blue; alpha is dropped.
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (rgb == nullptr) return unreadable();

  Image image;
  image.components = 3;
  image.width = rgb->w;
  image.height = rgb->h;
  const std::size_t stride = static_cast<std::size_t>(rgb->w) * 3;
  image.pixels.resize(stride * static_cast<std::size_t>(rgb->h));
  if (SDL_MUSTLOCK(rgb)) SDL_LockSurface(rgb);
  // SDL surfaces hold the top row first, with padded rows; the upload wants
  // the bottom row first, tightly packed.
  const auto* src = static_cast<const std::uint8_t*>(rgb->pixels);
  for (int y = 0; y < rgb->h; ++y)
    std::memcpy(image.pixels.data() + stride * static_cast<std::size_t>(rgb->h - 1 - y),
                src + static_cast<std::size_t>(rgb->pitch) * static_cast<std::size_t>(y), stride);
  if (SDL_MUSTLOCK(rgb)) SDL_UnlockSurface(rgb);
  SDL_FreeSurface(rgb);
  return image;
}
