// A large zero-filled buffer from fresh anonymous pages: the kernel supplies the zeros as pages
// are first touched, so a connection that moves a few hundred bytes never clears 12 MiB (a
// heap calloc of that size does, once the allocator has raised its mmap threshold).
#pragma once

#include <cstddef>
#include <cstdint>

namespace reduzer {

class ZeroedBuffer {
  public:
    explicit ZeroedBuffer(std::size_t size);  // throws std::bad_alloc
    ~ZeroedBuffer();
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    std::uint8_t* get() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace reduzer
