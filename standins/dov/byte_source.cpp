/*
 * Positional reads for the three byte sources, each refusing any request not wholly inside its
 * size.
 */
#include "byte_source.h"

#include <cstring>

namespace zel::dov {
namespace {

// Two comparisons, so offset plus size never wraps: total 100, offset 90, size 20 fails as 20 >
// 10.
bool Within(uint64_t offset, size_t size, uint64_t total) { return offset <= total && size <= total - offset; }

}  // namespace

bool FileSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (!Within(offset, size, size_)) return false;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_, position, nullptr, FILE_BEGIN)) return false;
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // ReadFile takes a DWORD count, so reads go in pieces of at most 1 GiB.
        const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD got = 0;
        // Zero bytes read means the file ended early; this fails rather than looping.
        if (!ReadFile(file_, out, want, &got, nullptr) || got == 0) return false;
        out += got;
        size -= got;
    }
    return true;
}

bool WindowSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    return Within(offset, size, size_) && inner_.ReadAt(offset_ + offset, buffer, size);
}

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (!Within(offset, size, bytes_.size())) return false;
    if (size > 0) std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
}

}  // namespace zel::dov
