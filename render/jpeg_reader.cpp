#include "render/jpeg_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

ImageRead readJpeg(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return jpegUnreadable(std::string("it cannot be opened: ") + std::strerror(errno));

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
  if (!decoded) return jpegUnreadable(why);
  return image;
}
