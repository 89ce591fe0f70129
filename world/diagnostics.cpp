#include "world/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

LogStream::~LogStream() {
  if (file_) {
    flush();
    std::fclose(file_);
  }
}

void LogStream::open(const char* path) {
  if (file_) {
    // The current file stays attached; only the failed state records the refusal.
    failed_ = true;
    return;
  }
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    failed_ = true;
    return;
  }
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    ::close(fd);
    failed_ = true;
    return;
  }
  // Our own 512-byte buffer is the only one, so a full buffer is on disk at once.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  used_ = 0;
}

void LogStream::close() {
  if (!file_) {
    failed_ = true;
    return;
  }
  flush();
  std::fclose(file_);
  file_ = nullptr;
  failed_ = false;
}

LogStream& LogStream::operator<<(const char* text) {
  if (!file_ || failed_ || !text) return *this;
  std::size_t length = std::strlen(text);
  while (length > 0) {
    std::size_t room = sizeof buffer_ - static_cast<std::size_t>(used_);
    std::size_t take = length < room ? length : room;
    std::memcpy(buffer_ + used_, text, take);
    used_ += static_cast<int>(take);
    text += take;
    length -= take;
    if (used_ == static_cast<int>(sizeof buffer_)) flush();
  }
  return *this;
}

LogStream& LogStream::operator<<(int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  return *this << digits;
}

void LogStream::flush() {
  if (file_ && used_ > 0) std::fwrite(buffer_, 1, static_cast<std::size_t>(used_), file_);
  used_ = 0;
}
