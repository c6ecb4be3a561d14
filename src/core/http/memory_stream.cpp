/*
 * Keeps the bytes in one malloc block, with size_ bytes in use out of capacity_. Reserve grows the
 * block through realloc, PrepareAppend picks how far to grow and hands out the room, and Write or
 * Commit then moves size_ forward. Clear frees the block; Truncate and Empty only lower size_
 * while the block stays.
 */
#include "core/http/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tov {

void MemoryStream::Clear() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

void MemoryStream::Empty(std::size_t keptCapacity) {
    if (capacity_ > keptCapacity) {
        Clear();
    }
    size_ = 0;
}

void MemoryStream::Truncate(std::size_t size) noexcept {
    if (size < size_) {
        size_ = size;
    }
}

void MemoryStream::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    // Left uninitialised on purpose: the bytes are written before they are read.
    void* grown = std::realloc(data_.get(), capacity);
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    static_cast<void>(data_.release()); // realloc has taken the old block
    data_.reset(static_cast<char*>(grown));
    capacity_ = capacity;
}

char* MemoryStream::PrepareAppend(std::size_t size, std::size_t capacityLimit) {
    // Refuses a request whose end would wrap around size_t.
    if (size > static_cast<std::size_t>(-1) - size_) {
        throw std::bad_alloc();
    }
    const std::size_t needed = size_ + size;
    if (needed > capacity_) {
        constexpr std::size_t kMinimumCapacity = 64 * 1024;
        // Doubling stops at capacityLimit and never goes below 64 KiB, and the next step lets
        // needed win over both. With 100 MiB held and a 128 MiB limit, the block grows to 128 MiB;
        // a need of 130 MiB gets exactly 130 MiB.
        std::size_t grown = std::max(
            kMinimumCapacity, capacity_ <= capacityLimit / 2 ? capacity_ * 2 : capacityLimit);
        grown = std::max(needed, std::min(grown, std::max(capacityLimit, needed)));
        Reserve(grown);
    }
    return data_.get() + size_;
}

void MemoryStream::Commit(std::size_t size) {
    if (size > capacity_ - size_) {
        throw std::logic_error("MemoryStream::Commit past the prepared room");
    }
    size_ += size;
}

void MemoryStream::Write(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::memcpy(PrepareAppend(size), data, size);
    size_ += size;
}

} // namespace tov
