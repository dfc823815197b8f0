#include "platform/byte_buffer.hpp"

#include <sys/mman.h>

#include <new>

namespace quendrel::platform {

namespace {

// From here on a buffer is mapped: the whole-file reads of logs and other
// large files, not the many small files of a tree.
constexpr std::size_t kMapFrom = std::size_t{1} << 20;

}  // namespace

std::uint8_t* ByteBuffer::allocate_bytes(std::size_t n) {
  if (n < kMapFrom) return new std::uint8_t[n];
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}

void ByteBuffer::free_bytes(std::uint8_t* p, std::size_t capacity) noexcept {
  if (p == nullptr) return;
  if (capacity < kMapFrom) {
    delete[] p;
  } else {
    ::munmap(p, capacity);
  }
}

}  // namespace quendrel::platform
