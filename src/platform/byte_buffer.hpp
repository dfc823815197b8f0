#pragma once
// A byte buffer for file contents. Unlike std::vector it leaves the bytes it
// grows by unset, so that a buffer about to be filled by reads is not first
// filled with zeros.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

namespace quendrel::platform {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(std::size_t n, std::uint8_t value) {
    grow_to(n);
    std::memset(data_.get(), value, n);
    size_ = n;
  }
  template <std::input_iterator It> ByteBuffer(It first, It last) {
    for (; first != last; ++first) push_back(static_cast<std::uint8_t>(*first));
  }
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_.get(); }
  const std::uint8_t* end() const { return data_.get() + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // Makes the size `n`, keeping the first min(n, size) bytes; bytes beyond
  // the old size are unset until written.
  void resize_unset(std::size_t n) {
    if (n > capacity_) grow_to(n);
    size_ = n;
  }

 private:
  void push_back(std::uint8_t b) {
    if (size_ == capacity_) grow_to(capacity_ == 0 ? 64 : capacity_ * 2);
    data_[size_++] = b;
  }
  void grow_to(std::size_t n) {
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[n]);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = n;
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quendrel::platform
