#include "render/decoders/jpeg_decoder.h"

#include <csetjmp>

#if JPEG_LIB_VERSION != 62
#error "the JPEG decoder is written against libjpeg's version 62 interface"
#endif

namespace {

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

// An error manager that jumps back to decodeJpegBytes with the library's
// message instead of ending the program.
struct JumpingErrors {
  jpeg_error_mgr manager;  // first: the library hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jumpOut(j_common_ptr common) {
  auto* errors = reinterpret_cast<JumpingErrors*>(common->err);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings about damaged data are not printed: the decode goes on, and
// whatever it makes of the rest is the picture.
void stayQuiet(j_common_ptr) {}

// No object with a destructor may live in this frame: the library's errors
// jump into it.
bool decodeOrJump(jpeg_decompress_struct& info, JumpingErrors& errors, const std::uint8_t* data,
                  std::size_t size, Image& image, std::string& why) {
  if (setjmp(errors.jump) != 0) {
    info.progress = nullptr;
    why = errors.message;
    return false;
  }
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  return decodeJpeg(info, image, &why);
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

ImageRefusal jpegUnreadable(const std::string& reason) {
  return {reason, ReaderBox{"Unable to load JPG File!", "Error", MessageIcon::None}};
}

ImageRead decodeJpegBytes(const std::uint8_t* data, std::size_t size) {
  jpeg_decompress_struct info;
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpOut;
  errors.manager.output_message = stayQuiet;
  jpeg_create_decompress(&info);
  Image image;
  std::string why;
  const bool decoded = decodeOrJump(info, errors, data, size, image, why);
  jpeg_destroy_decompress(&info);
  if (decoded) return image;
  return jpegUnreadable(why);
}
