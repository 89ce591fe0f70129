#pragma once

// Little-endian fields in byte blocks: one reader and one writer for every
// file the program, its tools and its tests read or write byte by byte
// (snapshots, models, pictures). Header-only, so a tool that links none of
// the libraries can use them too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Reads fields from a block in memory through a cursor that never leaves it.
// A read past the end fails the reader for good and yields zero, so a caller
// reads a whole record and checks ok() once. Sizes are compared with what is
// left in 64 bits, and a count of records is checked by division, so no
// count taken from a file can carry the cursor past the end or wrap it.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteReader(const std::vector<std::uint8_t>& bytes)
      : ByteReader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::uint64_t remaining() const { return size_ - at_; }
  std::uint64_t position() const { return at_; }

  // Whether `count` records of `each` bytes are left, without failing.
  bool has(std::uint64_t count, std::uint64_t each = 1) const {
    return ok_ && (each == 0 || count <= remaining() / each);
  }
  // The same, but a shortfall fails the reader.
  bool need(std::uint64_t count, std::uint64_t each = 1) {
    if (!has(count, each)) ok_ = false;
    return ok_;
  }

  // The next n bytes, or none (and the reader failed) when fewer are left.
  const std::uint8_t* take(std::uint64_t n) {
    if (!need(n)) return nullptr;
    const std::uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }
  void skip(std::uint64_t n) { take(n); }

  std::uint8_t u8() {
    const std::uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() {
    const std::uint8_t* p = take(2);
    return p ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : 0;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    if (!p) return 0;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32() {
    const std::uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
  bool ok_ = true;
};

// Writes fields either into a block that grows as needed (tools and tests), or
// into a fixed block given by the caller, where a field that does not fit
// fails the writer for good and nothing more is written (the particle world
// does not allocate).
class ByteWriter {
 public:
  ByteWriter() = default;
  ByteWriter(std::uint8_t* block, std::size_t capacity) : block_(block), capacity_(capacity) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::size_t size() const { return block_ ? used_ : grown_.size(); }
  const std::uint8_t* data() const { return block_ ? block_ : grown_.data(); }
  // What a growing writer has written.
  const std::vector<std::uint8_t>& bytes() const { return grown_; }

  void u8(std::uint8_t v) { put(&v, 1); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    put(b, 2);
  }
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 24)};
    put(b, 4);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(bits);
  }
  void raw(const void* p, std::size_t n) { put(static_cast<const std::uint8_t*>(p), n); }
  void zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(0);
  }
  // A text field of `field` bytes: `s` cut to the field, then zeros. A text
  // as long as the field keeps no terminator.
  void text(std::string_view s, std::size_t field) {
    const std::size_t n = s.size() < field ? s.size() : field;
    raw(s.data(), n);
    zeros(field - n);
  }

 private:
  void put(const std::uint8_t* p, std::size_t n) {
    if (!ok_ || n == 0) return;
    if (!block_) {
      grown_.insert(grown_.end(), p, p + n);
      return;
    }
    if (n > capacity_ - used_) {
      ok_ = false;
      return;
    }
    std::memcpy(block_ + used_, p, n);
    used_ += n;
  }

  std::uint8_t* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::vector<std::uint8_t> grown_;
  bool ok_ = true;
};
