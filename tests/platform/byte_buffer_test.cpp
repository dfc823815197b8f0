#include "platform/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using quendrel::platform::ByteBuffer;

// Each byte's value from its position, so that a lost or shifted byte shows.
std::uint8_t at(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + i / 4099); }

void fill(ByteBuffer& b, std::size_t from) {
  for (std::size_t i = from; i < b.size(); ++i) b.data()[i] = at(i);
}

bool holds_pattern(const ByteBuffer& b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] != at(i)) return false;
  }
  return true;
}

// Small buffers come from the heap and large ones are mapped: growing across
// that line, and moving a buffer of either kind over one of either kind,
// keeps every byte and frees each block the way it was taken (a sanitizer
// build catches the wrong one).
TEST(ByteBuffer, GrowsAndMovesAcrossTheLineBetweenHeapAndMappedBlocks) {
  constexpr std::size_t kSmall = 1000;
  constexpr std::size_t kLarge = (std::size_t{3} << 20) + 5;
  for (const std::size_t first : {kSmall, kLarge}) {
    for (const std::size_t second : {kSmall, kLarge}) {
      SCOPED_TRACE(testing::Message() << first << " then " << second);
      ByteBuffer b;
      b.resize_unset(first);
      fill(b, 0);
      b.resize_unset(first + second);
      fill(b, first);
      ASSERT_TRUE(holds_pattern(b));

      ByteBuffer other(second, 0x5A);
      other = std::move(b);
      EXPECT_EQ(other.size(), first + second);
      EXPECT_TRUE(holds_pattern(other));
      EXPECT_TRUE(b.empty());
      EXPECT_EQ(b.data(), nullptr);

      ByteBuffer moved(std::move(other));
      EXPECT_TRUE(holds_pattern(moved));
      EXPECT_TRUE(other.empty());
      // A moved-from buffer is empty and usable again.
      other.resize_unset(kLarge);
      fill(other, 0);
      EXPECT_TRUE(holds_pattern(other));
    }
  }
}

}  // namespace
