#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tov {

// A growable in-memory byte stream (the role of `DownloadBuffer`). Bytes are appended at the
// end; readers take the whole of it through Data() and Size().
class MemoryStream {
public:
    MemoryStream() = default;
    MemoryStream(MemoryStream&&) noexcept = default;
    MemoryStream& operator=(MemoryStream&&) noexcept = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    const char* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }

    // Size 0 and its memory released.
    void Clear();
    // Drops the bytes from size on; keeps the memory.
    void Truncate(std::size_t size) noexcept;
    // Size 0; the memory is kept for the next bytes while it is at most keptCapacity, and
    // released when it has grown past that.
    void Empty(std::size_t keptCapacity);

    void Reserve(std::size_t capacity);
    void Write(const char* data, std::size_t size);

    // Room for at least size more bytes at the end, to be filled in place and then made part
    // of the stream with Commit. Growth is geometric, but never past capacityLimit unless the
    // request itself needs more.
    char* PrepareAppend(std::size_t size, std::size_t capacityLimit = static_cast<std::size_t>(-1));
    void Commit(std::size_t size);

private:
    struct Free {
        void operator()(char* data) const noexcept { std::free(data); }
    };
    // From malloc, so that growth goes through realloc: a large block is then moved by the
    // system's page tables (mremap) instead of copied into fresh pages.
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace tov
