#include "render/data_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string whyUnopenable(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return "no such file";
    if (error == EACCES || error == EPERM) return "permission denied";
    std::string text = std::strerror(error);
    if (!text.empty())
      text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
  }
  // A folder opens like a file here, and only fails at the first read.
  struct stat info {};
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  return folder ? "a folder, not a file" : "";
}

std::string unopenableDataFileText(const char* path, const std::string& reason) {
  std::string text = std::string(path) + ": " + reason;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  // Relative paths mean nothing without the folder the program works in.
  if (!ec && path[0] != '/') text += " in " + here.string();
  text +=
      "; run vardelix-assets DIR, or start the installed vardelix, which sets up its data "
      "folder";
  return text;
}
