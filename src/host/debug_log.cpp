/*
 * Implements the debug log's use counting and its writes. TakeUse opens the host log on the first
 * use and GiveBackUse closes it when the count falls to zero, both under the exclusive lock.
 * WriteV formats each message whole before Pass hands it to the host under the shared lock.
 */
#include "host/debug_log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "host/zel_base_library.h"

namespace zel {

const char kDebugLogName[] = "ZelScanServiceControl";

namespace {
constexpr size_t kFixedMessageBytes = 1024;
}  // namespace

HRESULT DebugLogImpl::TakeUse() {
    const ZelBaseCreateDebugLogFn create = ZelBaseLibrary::Instance().CreateDebugLog();
    const std::unique_lock<std::shared_mutex> hold(handleLock_);
    if (handle_ == 0) {
        if (create == nullptr) return kZelBaseEntryMissing;
        const HRESULT created = create(kDebugLogName, &handle_);
        // Success is judged by the handle, not the result: a create that fails yet writes a handle
        // still counts as open, and one that succeeds without a handle answers E_FAIL.
        if (handle_ == 0) return FAILED(created) ? created : E_FAIL;
    }
    ++uses_;
    return 0;
}

void DebugLogImpl::GiveBackUse() {
    const ZelBaseCloseDebugLogFn close = ZelBaseLibrary::Instance().CloseDebugLog();
    const std::unique_lock<std::shared_mutex> hold(handleLock_);
    // A zero count returns at once, so an unmatched give-back does not go negative. Otherwise only
    // the decrement that reaches zero closes: 2 becomes 1 and returns, 1 becomes 0 and closes.
    if (uses_ == 0 || --uses_ > 0) return;
    if (close != nullptr) close(handle_);
    handle_ = 0;
}

HRESULT DebugLogImpl::Pass(ZelBaseDebugLogFn write, int32_t level, const char* text) const {
    const std::shared_lock<std::shared_mutex> hold(handleLock_);
    return write(handle_, level, text);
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
    // The first vsnprintf consumes args, so a copy is kept for a second pass when the message
    // outgrows the buffer.
    va_copy(again, args);
    char fixed[kFixedMessageBytes] = {};
    const int length = std::vsnprintf(fixed, sizeof(fixed), format, args);
    if (length < 0) {
        va_end(again);
        return E_FAIL;
    }
    // The length leaves out the terminator, so 1023 characters fit, while 1024 need a heap buffer
    // of 1025 bytes.
    if (static_cast<size_t>(length) < sizeof(fixed)) {
        va_end(again);
        return Pass(write, level, fixed);
    }
    const size_t bytes = static_cast<size_t>(length) + 1;
    std::unique_ptr<char[]> heap(new (std::nothrow) char[bytes]);
    if (!heap) {
        va_end(again);
        return E_OUTOFMEMORY;
    }
    std::vsnprintf(heap.get(), bytes, format, again);
    va_end(again);
    return Pass(write, level, heap.get());
}

}  // namespace zel
