// No exception leaves the library through an export or an interface slot: the body runs
// inside a guard that turns an escaping exception into a result code.
#pragma once

#include <windows.h>

#include <new>

namespace zel {

template <class Body>
HRESULT GuardBoundary(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace zel
