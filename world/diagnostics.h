#pragma once

#include <cstdio>

// The shared diagnostic log. Attached to at most one file, with a failed
// state; open while attached fails and keeps the file; writes are dropped
// while detached or failed; output is buffered 512 bytes.
class LogStream {
 public:
  LogStream() = default;
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;
  ~LogStream();

  void open(const char* path);
  void close();
  LogStream& operator<<(const char* text);
  LogStream& operator<<(int value);

  bool attached() const { return file_ != nullptr; }
  bool failed() const { return failed_; }

 private:
  void flush();

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  char buffer_[512];
  int used_ = 0;
};
