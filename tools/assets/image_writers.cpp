#include "tools/assets/image_writers.h"

#include <SDL.h>

#include <csetjmp>
#include <vector>

#include "world/bytes.h"

bool writeBmp(const std::string& path, int width, int height, const std::uint8_t* rgb) {
  if (width <= 0 || height <= 0 || rgb == nullptr) return false;
  // SDL only reads from the pixels; the cast is for its non-const signature.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(rgb), width, height, 24, width * 3, SDL_PIXELFORMAT_RGB24);
  if (surface == nullptr) return false;
  const bool ok = SDL_SaveBMP(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

namespace {

// libjpeg's default error handler prints and exits; a writer only needs to know
// that it failed, so errors jump back instead. (C++ exceptions must not unwind
// through the C library's frames.)
struct JpegWriteError {
  jpeg_error_mgr base;
  std::jmp_buf back;
};

[[noreturn]] void jumpOnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(info->err)->back, 1);
}

// Kept free of objects with destructors, so the long jump skips nothing.
bool compressTo(std::FILE* file, int width, int height, const std::uint8_t* pixels, int quality,
                const JpegLayout& layout) {
  jpeg_compress_struct info;
  JpegWriteError error;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jumpOnJpegError;
  if (setjmp(error.back) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = layout.components;
  info.in_color_space = layout.space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (layout.scans) {
    info.scan_info = layout.scans;
    info.num_scans = layout.scanCount;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * layout.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool writeJpeg(const std::string& path, int width, int height, const std::uint8_t* pixels,
               int quality, const JpegLayout& layout) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = compressTo(file, width, height, pixels, quality, layout);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool writeTga(const std::string& path, int width, int height, int components,
              const std::uint8_t* pixels) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || pixels == nullptr ||
      (components != 3 && components != 4))
    return false;
  ByteWriter header;
  header.u8(0);     // no image ID
  header.u8(0);     // no colour map
  header.u8(2);     // uncompressed true-colour
  header.zeros(9);  // colour-map specification, origin
  header.u16(static_cast<std::uint16_t>(width));
  header.u16(static_cast<std::uint16_t>(height));
  header.u8(static_cast<std::uint8_t>(components * 8));
  // Descriptor: alpha bit count, origin bottom-left (bit 5 clear).
  header.u8(static_cast<std::uint8_t>(components == 4 ? 8 : 0));

  // Bottom row first, channels stored blue, green, red (, alpha).
  const std::size_t stride = static_cast<std::size_t>(width) * components;
  std::vector<std::uint8_t> body(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels + stride * static_cast<std::size_t>(height - 1 - y);
    std::uint8_t* dst = body.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (components == 4) dst[3] = src[3];
      src += components;
      dst += components;
    }
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
            std::fwrite(body.data(), 1, body.size(), file) == body.size();
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
