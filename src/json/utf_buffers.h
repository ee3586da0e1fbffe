// UTF-16 <-> UTF-8 conversion buffers for one conversion each (stack objects). Texts that
// fit in 128 units stay inline; longer ones take a heap buffer freed with the object.
// Input is NUL-terminated: conversion stops at the first NUL. Invalid sequences become
// U+FFFD (code page 65001, no flags). Out of memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <memory>

namespace zel {

template <class Char>
class UtfConversionBuffer {
public:
    UtfConversionBuffer(const UtfConversionBuffer&) = delete;
    UtfConversionBuffer& operator=(const UtfConversionBuffer&) = delete;

    // The converted text; null for a null input.
    const Char* Text() const noexcept { return text_; }
    // Units including the terminator; 0 for a null input.
    std::size_t Length() const noexcept { return length_; }

protected:
    UtfConversionBuffer() = default;
    // Room for `units` (inline when they fit); Text() and Length() then describe it.
    Char* Reserve(std::size_t units) {
        if (units > kInlineUnits) {
            heap_ = std::make_unique<Char[]>(units);
            text_ = heap_.get();
        } else {
            text_ = inline_;
        }
        length_ = units;
        return text_;
    }

private:
    static constexpr std::size_t kInlineUnits = 128;
    Char inline_[kInlineUnits];
    std::unique_ptr<Char[]> heap_;
    Char* text_ = nullptr;
    std::size_t length_ = 0;
};

class Utf16ToUtf8Buffer : public UtfConversionBuffer<char> {
public:
    explicit Utf16ToUtf8Buffer(const wchar_t* text);
};

class Utf8ToUtf16Buffer : public UtfConversionBuffer<wchar_t> {
public:
    explicit Utf8ToUtf16Buffer(const char* text);
};

}  // namespace zel
