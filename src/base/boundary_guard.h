// No exception leaves the library through an export or an interface slot: the body runs
// inside a guard that turns an escaping exception into a result code.
#pragma once

#include <windows.h>

#include <new>

namespace zel {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kUnexpectedFailure = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kNullPointer = static_cast<HRESULT>(0x80004003);

template <class Body>
HRESULT GuardBoundary(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnexpectedFailure;
    }
}

}  // namespace zel
