/*
 * Maps the buffer as private anonymous pages, reports a failed mapping as std::bad_alloc, and
 * unmaps the same size on destruction.
 */
#include "client/zeroed_buffer.h"

#include <sys/mman.h>

#include <new>

namespace reduzer {

ZeroedBuffer::ZeroedBuffer(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<std::uint8_t*>(p);
}

ZeroedBuffer::~ZeroedBuffer() {
    ::munmap(data_, size_);
}

}  // namespace reduzer
