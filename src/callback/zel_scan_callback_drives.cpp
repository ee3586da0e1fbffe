// Per-drive items of a full-disk session: the events' updates and the drive queries,
// forwarded to the drive items.
#include "callback/zel_scan_callback.h"

namespace zel {

HRESULT ZelScanCallbackEx::SetDriveList(const WStringArray& roots) {
    drives_.SetList(roots);
    return 0;
}

void ZelScanCallbackEx::AddDriveScanned(const wchar_t* path, uint32_t count) { drives_.AddScanned(path, count); }

// Threats count on their drive only while a full-disk session scans (most files add none).
void ZelScanCallbackEx::AddDriveThreats(const wchar_t* path, uint32_t count) {
    if (count == 0 || !progress_.FullDisk() || scanningPhase_ == 0) return;
    drives_.AddThreats(path, count);
}

HRESULT ZelScanCallbackEx::QueryScannedObjectItems(ScannedObjectItemArray* items) {
    if (items == nullptr) return E_POINTER;
    drives_.Items(Finished(), *items);
    return 0;
}

}  // namespace zel
