#pragma once
// A byte buffer for file contents. Unlike std::vector it leaves the bytes it
// grows by unset, so that a buffer about to be filled by reads is not first
// filled with zeros. A large buffer is mapped from the system and goes back
// to it when freed: the heap would keep what one worker thread freed for
// that thread's later use, so each worker's arena would come to hold a whole
// file's worth of memory, and more the more files it had read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace quendrel::platform {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(std::size_t n, std::uint8_t value) {
    grow_to(n);
    std::memset(data_, value, n);
    size_ = n;
  }
  template <std::input_iterator It> ByteBuffer(It first, It last) {
    for (; first != last; ++first) push_back(static_cast<std::uint8_t>(*first));
  }
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      free_bytes(data_, capacity_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { free_bytes(data_, capacity_); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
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
    std::uint8_t* bigger = allocate_bytes(n);
    if (size_ != 0) std::memcpy(bigger, data_, size_);
    free_bytes(data_, capacity_);
    data_ = bigger;
    capacity_ = n;
  }
  // `n` bytes from the heap, or mapped when `n` is large; throws
  // std::bad_alloc when there are none.
  static std::uint8_t* allocate_bytes(std::size_t n);
  // Frees what allocate_bytes(capacity) gave; null is nothing.
  static void free_bytes(std::uint8_t* p, std::size_t capacity) noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quendrel::platform
