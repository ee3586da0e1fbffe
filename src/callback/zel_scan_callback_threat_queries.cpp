// The threat queries and the restore of processed files (slots 4, 7, 19 and 20) are
// answered by the session's threat-query side, which is built on its own; until then
// these slots refuse plainly instead of answering with made-up lists.
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

constexpr HRESULT kNotBuilt = static_cast<HRESULT>(0x80004001);

}  // namespace

HRESULT ZelScanCallbackEx::QueryFilevirusThreats(uint32_t, uint32_t, FileVirusThreatInfoArray* out) {
    if (out == nullptr) return kNullPointer;
    return kNotBuilt;
}

HRESULT ZelScanCallbackEx::QueryFilevirusThreatsEx(uint32_t, uint32_t, FileVirusThreatInfoExArray* out) {
    if (out == nullptr) return kNullPointer;
    return kNotBuilt;
}

HRESULT ZelScanCallbackEx::QueryThreatProcessResult(const ULongArray&, ThreatProcessResultArray*) {
    return kNotBuilt;
}

HRESULT ZelScanCallbackEx::RestoreFiles(const UIntArray&, HANDLE) { return kNotBuilt; }

}  // namespace zel
