#include "render/jpeg_reader.h"

#include <cstddef>
#include <cstdint>

#include "platform/message_box.h"

#if JPEG_LIB_VERSION != 62
#error "the JPEG decoder is written against libjpeg's version 62 interface"
#endif

namespace {

// The library caps each side at 65500 pixels, so a few hundred header bytes
// could otherwise ask for a 12 GB block; no texture needs more than this.
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

std::optional<Image> unreadable() {
  showMessage("Unable to load JPG File!", "Error", MessageIcon::None, MessageOwner::ProgramWindow);
  return std::nullopt;
}

}  // namespace

bool decodeJpeg(jpeg_decompress_struct& info, Image& image) {
  jpeg_read_header(&info, TRUE);
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      // The upload takes three bytes per pixel; the library expands grey.
      info.out_color_space = JCS_RGB;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      break;  // decodes to RGB by default
    default:
      // CMYK, YCCK and unknown layouts have no RGB conversion in the library.
      jpeg_abort_decompress(&info);
      return false;
  }
  if (static_cast<std::size_t>(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_abort_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    jpeg_abort_decompress(&info);
    return false;
  }

  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.components = image.width * info.output_components;
  const std::size_t stride = static_cast<std::size_t>(image.components);
  image.pixels.assign(stride * static_cast<std::size_t>(image.height), 0);

  // Scanline j from the top goes to row height - 1 - j: row 0 is the bottom,
  // like the other two kinds.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() +
                   stride * static_cast<std::size_t>(image.height - 1 -
                                                     static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

std::optional<Image> readJpeg(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return unreadable();

  // The standard error manager prints the library's message and exits with
  // status 1 on data it rejects; that is the intended outcome for a corrupt
  // texture.
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  Image image;
  const bool decoded = decodeJpeg(info, image);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  if (!decoded) return unreadable();
  return image;
}
