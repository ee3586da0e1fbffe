// The sampler thread: every 90 ms it records the name of the object being scanned into
// a buffer of at most ten names, which TakeScannedObjectNames empties.
#include "callback/engine_object_records.h"
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

constexpr DWORD kSamplePeriodMs = 90;

}  // namespace

DWORD WINAPI ZelScanCallbackEx::SamplerThread(void* self) {
    auto* object = static_cast<ZelScanCallbackEx*>(self);
    while (WaitForSingleObject(object->stopEvent_.get(), kSamplePeriodMs) == WAIT_TIMEOUT) object->SampleCurrentName();
    return 0;
}

void ZelScanCallbackEx::SampleCurrentName() {
    RankedLockHold hold(mainLock_);
    if (sampler_.Full()) return;
    if (!currentObject_) {
        sampler_.Clear();
        return;
    }
    Dov::IDovScanObject* raw = nullptr;
    const HRESULT hr = currentObject_->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&raw));
    const EngineRef view(raw);
    if (FAILED(hr) || !view) return;
    const Dov::ScanObjectInfo* info = nullptr;
    if (FAILED(view->GetInfo(&info)) || info == nullptr) return;
    const DisplayPath name = ReadDisplayPath(view.get(), info);
    if (FAILED(name.queryResult) || name.path.empty()) return;
    sampler_.Offer(name.path);
}

HRESULT ZelScanCallbackEx::TakeScannedObjectNames(std::wstring* names) {
    if (names == nullptr) return E_POINTER;
    RankedLockHold hold(mainLock_);
    *names = sampler_.Take();
    return 0;
}

}  // namespace zel
