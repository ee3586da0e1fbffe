// The sampler's pass: every 90 ms its thread records the name of the object being
// scanned into a buffer of at most ten names, which TakeScannedObjectNames empties.
#include "callback/engine_object_records.h"
#include "callback/zel_scan_callback.h"

namespace zel {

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
