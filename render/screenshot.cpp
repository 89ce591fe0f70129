/*
 * Reads the viewport's pixels from GL and writes them under the first free name for the current
 * second. The pixels are fetched before the disk is touched, so a failed read leaves no folder or
 * file behind. `path` is set only on success.
 */
#include "render/screenshot.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "render/png_writer.h"

namespace {

// More screenshots in one second than anyone takes by hand.
constexpr int kMaxAttempts = 1000;

}  // namespace

// The stamp takes 15 characters for a four-digit year, well within the buffer.
std::string screenshotName(const std::tm& when, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  std::string name = std::string("vardelix-") + stamp;
  if (attempt > 1) {
    name += '-';
    name += std::to_string(attempt);
  }
  name += ".png";
  return name;
}

bool saveScreenshot(const std::string& folder, std::string& path, std::string& error) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int width = viewport[2];
  const int height = viewport[3];
  if (width <= 0 || height <= 0) {
    error = "there is no frame to read";
    return false;
  }
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 3);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // With an alignment of 4, a row of 1023 pixels (3069 bytes) would be padded to 3072 and the read
  // would run past the vector. The caller's setting is put back below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  if (glGetError() != GL_NO_ERROR) {
    error = "the frame buffer cannot be read";
    return false;
  }

  std::error_code ec;
  // Makes missing parents too; a folder that already exists is no error.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot make " + folder + ": " + ec.message();
    return false;
  }
  // Taken once, so all attempts share one stamp and differ only in suffix.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Opened exclusively ("x"), so a file that appears between the check and
  // the write is not replaced either: the next name is tried instead.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string candidate =
        (std::filesystem::path(folder) / screenshotName(local, attempt)).string();
    std::FILE* out = std::fopen(candidate.c_str(), "wbx");
    if (!out) {
      // Only a taken name is worth another attempt; other errors end the search.
      if (errno == EEXIST) continue;
      error = "cannot create " + candidate + ": " + std::strerror(errno);
      return false;
    }
    const bool written = writePng(out, width, height, 3, pixels.data(), error);
    // Closed even after a failed write, and its result counts because closing can still report
    // lost data.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
      // When writePng failed, its own reason is kept.
      if (written) error = "cannot finish " + candidate + ": " + std::strerror(errno);
      // The exclusive open means this call created the file, so removing it loses no earlier
      // screenshot.
      std::remove(candidate.c_str());
      return false;
    }
    path = candidate;
    return true;
  }
  error = "every screenshot name for this second in " + folder + " is taken";
  return false;
}
