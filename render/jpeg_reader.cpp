#include "render/jpeg_reader.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if JPEG_LIB_VERSION != 62
#error "the JPEG decoder is written against libjpeg's version 62 interface"
#endif

namespace {

ImageRefusal unreadable(const std::string& reason) {
  return {reason, ReaderBox{"Unable to load JPG File!", "Error", MessageIcon::None}};
}

// The library calls its progress monitor while it takes in the scans; past
// the limit the monitor jumps back out of the library to decodeJpeg.
struct ScanLimit {
  jpeg_progress_mgr monitor;  // first: the library hands back a pointer to it
  std::jmp_buf stop;
};

void checkScans(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->progressive_mode && info->input_scan_number > kMaxJpegScans)
    std::longjmp(reinterpret_cast<ScanLimit*>(common->progress)->stop, 1);
}

bool refuse(jpeg_decompress_struct& info, std::string* why, const std::string& reason) {
  jpeg_abort_decompress(&info);
  info.progress = nullptr;
  if (why) *why = reason;
  return false;
}

}  // namespace

// No object with a destructor may live in this frame: the scan limit jumps
// into it from inside the library.
bool decodeJpeg(jpeg_decompress_struct& info, Image& image, std::string* why) {
  ScanLimit limit{};
  limit.monitor.progress_monitor = checkScans;
  info.progress = &limit.monitor;
  if (setjmp(limit.stop) != 0)
    return refuse(info, why, "more than " + std::to_string(kMaxJpegScans) + " scans");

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
      return refuse(info, why, "its colours cannot be turned into red, green and blue");
  }
  if (std::uint64_t{info.image_width} * info.image_height > kMaxImagePixels)
    return refuse(info, why,
                  std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                      " pixels, more than the " + std::to_string(kMaxImagePixels) +
                      " a texture may have");
  jpeg_start_decompress(&info);
  if (info.output_components != 3)
    return refuse(info, why, "it does not decode to red, green and blue");

  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.components = info.output_components;
  const std::size_t stride = image.rowLength();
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
  info.progress = nullptr;
  return true;
}

ImageRead readJpeg(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return unreadable(std::string("it cannot be opened: ") + std::strerror(errno));

  // The standard error manager prints the library's message and exits with
  // status 1 on data it rejects; that is the intended outcome for a corrupt
  // texture.
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  Image image;
  std::string why;
  const bool decoded = decodeJpeg(info, image, &why);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  if (!decoded) return unreadable(why);
  return image;
}
