#include "world/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteReader, ReadsLittleEndianFieldsInOrder) {
  const Bytes b{0xFE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                0xFF, 0x00, 0x00, 0xC0, 0x3F, 'a',  'b',  'c',  0x80};
  ByteReader in(b);
  EXPECT_EQ(in.u8(), 0xFE);
  EXPECT_EQ(in.u16(), 0x1234);
  EXPECT_EQ(in.u32(), 0x12345678u);
  EXPECT_EQ(in.i32(), -1);
  EXPECT_EQ(in.f32(), 1.5f);
  const std::uint8_t* text = in.take(3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[2], 'c');
  EXPECT_EQ(in.remaining(), 1u);
  EXPECT_EQ(in.i8(), -128);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.position(), b.size());
}

// A read that does not fit yields zero, consumes nothing and fails every
// later read, even one that would fit on its own.
TEST(ByteReader, FailureIsStickyAndYieldsZeros) {
  const Bytes b{1, 2, 3};
  ByteReader in(b);
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.u8(), 0);
  EXPECT_EQ(in.take(1), nullptr);
  EXPECT_EQ(in.position(), 0u);

  ByteReader skipped(b);
  skipped.skip(4);
  EXPECT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.u8(), 0);
}

// Counts from a file times their record size must not wrap: 2^62 records of
// 4 bytes are not "left" in a 16-byte block.
TEST(ByteReader, CountsOfRecordsCannotOverflowTheCheck) {
  const Bytes b(16, 0);
  const std::uint64_t huge = std::uint64_t{1} << 62;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t count, each;
    bool fits;
  };
  const Case cases[] = {{4, 4, true},     {5, 4, false},   {huge, 4, false}, {most, 1, false},
                        {1, most, false}, {most, 0, true}, {16, 1, true},    {0, most, true}};
  for (const Case& c : cases) {
    ByteReader in(b);
    EXPECT_EQ(in.has(c.count, c.each), c.fits) << c.count << " x " << c.each;
    EXPECT_TRUE(in.ok()) << "has() fails nothing";
    EXPECT_EQ(in.need(c.count, c.each), c.fits) << c.count << " x " << c.each;
    EXPECT_EQ(in.ok(), c.fits);
  }
  ByteReader in(b);
  in.skip(10);
  EXPECT_FALSE(in.has(most));
  EXPECT_EQ(in.take(most), nullptr);
  EXPECT_EQ(in.position(), 10u);
}

TEST(ByteWriter, WritesWhatTheReaderReads) {
  ByteWriter out;
  out.u8(0xFE);
  out.u16(0x1234);
  out.u32(0x12345678u);
  out.i32(-2);
  out.f32(-0.25f);
  out.i8(-3);
  out.text("abcdef", 4);
  out.text("ab", 4);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out.size(), 1u + 2 + 4 + 4 + 4 + 1 + 4 + 4);
  EXPECT_EQ(Bytes(out.bytes().begin() + 1, out.bytes().begin() + 3), (Bytes{0x34, 0x12}));
  EXPECT_EQ(Bytes(out.bytes().end() - 8, out.bytes().end()),
            (Bytes{'a', 'b', 'c', 'd', 'a', 'b', 0, 0}));

  ByteReader in(out.bytes());
  EXPECT_EQ(in.u8(), 0xFE);
  EXPECT_EQ(in.u16(), 0x1234);
  EXPECT_EQ(in.u32(), 0x12345678u);
  EXPECT_EQ(in.i32(), -2);
  EXPECT_EQ(in.f32(), -0.25f);
  EXPECT_EQ(in.i8(), -3);
  EXPECT_TRUE(in.ok());
}

// A writer into a fixed block stops at its end for good: the field that does
// not fit is not written in part, and nothing after it at all.
TEST(ByteWriter, FixedBlockFailsWhenFullAndWritesNothingMore) {
  std::uint8_t block[6] = {9, 9, 9, 9, 9, 9};
  ByteWriter out(block, 5);
  out.u32(0x04030201u);
  out.u16(0xAAAA);
  out.u8(5);
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(Bytes(block, block + 6), (Bytes{1, 2, 3, 4, 9, 9}));
}

}  // namespace
