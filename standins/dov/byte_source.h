// What an archive is read from: an open file, a stretch of another source (a stored
// member), or bytes in memory (an inflated member). Reads are positional.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace zel::dov {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly size bytes at offset; false when they are not all there.
    [[nodiscard]] virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;
};

// An open file, read through its handle (moving its file pointer).
class FileSource final : public ByteSource {
public:
    FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const override;

private:
    HANDLE file_;
    uint64_t size_;
};

// size bytes of another source from offset on; the caller keeps that source alive.
class WindowSource final : public ByteSource {
public:
    WindowSource(const ByteSource& inner, uint64_t offset, uint64_t size) : inner_(inner), offset_(offset), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const override;

private:
    const ByteSource& inner_;
    uint64_t offset_;
    uint64_t size_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const override;

private:
    std::string bytes_;
};

}  // namespace zel::dov
