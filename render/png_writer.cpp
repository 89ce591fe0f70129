/*
 * Turns a bottom-up pixel buffer into a PNG on a stream the caller opened and still has to close.
 * writePng checks the arguments, builds a table of row pointers and owns everything that needs
 * freeing, while encode makes the libpng calls that can jump out on an error. The failure text
 * travels from the error callback to writePng in a PngFailure.
 */
#include "render/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// libpng reports errors through a callback that must not return: it jumps
// back into encode with the message kept here.
struct PngFailure {
  // A fixed buffer, so the callback allocates nothing; text beyond 255 characters is cut.
  char message[256] = {};
};

// The text is copied before the jump because libpng may have built it in a stack buffer that the
// jump discards.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings do not stop the encoding; with no handler given, libpng would print them to stderr.
void onPngWarning(png_structp, png_const_charp) {}

// Nothing here may need a destructor: a longjmp out of libpng skips them.
bool encode(png_structp png, png_infop info, std::FILE* out, int width, int height, int channels,
            png_bytep* rows) {
  // Returns 0 when first passed and 1 when onPngError jumps back, so it must precede every call
  // below that can fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool writePng(std::FILE* out, int width, int height, int channels, const std::uint8_t* pixels,
              std::string& error) {
  if (!out || !pixels) {
    error = "no stream or no pixels to write";
    return false;
  }
  if (channels != 3 && channels != 4) {
    error = "a PNG frame has 3 or 4 bytes per pixel, not " + std::to_string(channels);
    return false;
  }
  // PNG allows sides up to 2^31 - 1; the row pointers must fit in memory too.
  if (width <= 0 || height <= 0 ||
      std::size_t(width) > std::numeric_limits<std::size_t>::max() / std::size_t(channels)) {
    error = "the frame must be at least one pixel wide and high";
    return false;
  }
  // Rows are flipped through pointers, without copying pixels. For 640 x 480 RGB the stride is
  // 1920, and rows[0] points 479 * 1920 = 919680 bytes in, at the top row.
  const std::size_t stride = std::size_t(width) * std::size_t(channels);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(pixels + stride * std::size_t(height - 1 - y));

  // libpng keeps this address, so it must outlive `png`.
  PngFailure failure;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // info is null whenever this is reached, so only png can need freeing.
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  const bool encoded = encode(png, info, out, width, height, channels, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!encoded) {
    error = std::string("libpng: ") + failure.message;
    return false;
  }
  // The stream buffers, so a full disk may show only at the flush.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    error = std::string("writing failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}
