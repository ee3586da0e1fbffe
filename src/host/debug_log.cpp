#include "host/debug_log.h"

#include <cstdio>
#include <memory>
#include <new>

#include "host/zel_base_library.h"

namespace zel {

const char kDebugLogName[] = "ZelScanServiceControl";

namespace {
constexpr size_t kFixedMessageBytes = 1024;
}  // namespace

void DebugLogImpl::Open() {
    const ZelBaseCreateDebugLogFn create = ZelBaseLibrary::Instance().CreateDebugLog();
    if (create != nullptr) create(kDebugLogName, &handle_);
}

void DebugLogImpl::Close() {
    const ZelBaseCloseDebugLogFn close = ZelBaseLibrary::Instance().CloseDebugLog();
    if (close != nullptr) close(handle_);
    handle_ = 0;
}

HRESULT DebugLogImpl::Write(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const HRESULT result = WriteV(level, format, args);
    va_end(args);
    return result;
}

HRESULT DebugLogImpl::WriteV(int32_t level, const char* format, va_list args) {
    const ZelBaseDebugLogFn write = ZelBaseLibrary::Instance().DebugLog();
    if (write == nullptr) return kZelBaseEntryMissing;
    va_list again;
    va_copy(again, args);
    char fixed[kFixedMessageBytes] = {};
    const int length = std::vsnprintf(fixed, sizeof(fixed), format, args);
    if (length < 0) {
        va_end(again);
        return E_FAIL;
    }
    if (static_cast<size_t>(length) < sizeof(fixed)) {
        va_end(again);
        return write(handle_, level, fixed);
    }
    const size_t bytes = static_cast<size_t>(length) + 1;
    std::unique_ptr<char[]> heap(new (std::nothrow) char[bytes]);
    if (!heap) {
        va_end(again);
        return E_OUTOFMEMORY;
    }
    std::vsnprintf(heap.get(), bytes, format, again);
    va_end(again);
    return write(handle_, level, heap.get());
}

}  // namespace zel
