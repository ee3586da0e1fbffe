// The preparation a full-disk target gets: the machine's drive roots, the bytes in use
// on them, and the number of files it will hold, estimated from the last full-disk scan
// when that was recent enough; and the progress settings that govern the estimate.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "callback/zel_scan_query.h"
#include "engine/dov_engine.h"
#include "service/session_records.h"

namespace zel {

// Owned by the session manager and shared by all sessions. `lock` is held for each
// rebuild of the drive list and the reads that follow it, and for the progress settings.
struct FullDiskState {
    std::mutex lock;
    uint32_t updateDays = 7;  // age limit of the saved file count, in units of 3600 seconds
    uint32_t sampleSize = 0;
    WStringArray driveRoots;
    uint64_t usedBytes = 0;
    uint32_t savedFileCount = 0;
    int64_t lastFullDiskTime = 0;  // seconds since 1970-01-01 UTC
};

// Bytes in use on the drive of that root; 0 for an empty root or when its space cannot
// be read.
uint64_t GetUsedBytesOfDrive(const std::wstring& root);

// The saved count is used only when the last full-disk target was appended no more than
// updateDays x 3600 seconds before now (the product kept in 32 bits); 0 otherwise.
uint32_t EstimatedFileCount(uint32_t updateDays, int64_t now, int64_t lastFullDiskTime, uint32_t savedFileCount);

class FullDiskEstimate {
public:
    FullDiskEstimate(Dov::IDovPlatform* platform, FullDiskState& state) : platform_(platform), state_(state) {}

    // Drive list, used bytes and the estimate handed to the session (null: none), then
    // the current time stored as the last full-disk time.
    void Prepare(IZelScanQueryEx* session);
    // The drive list, refreshed (unchanged when the drives cannot be listed).
    WStringArray RefreshedDriveRoots();
    // A setting of 0 keeps its current value. Always 0.
    [[nodiscard]] HRESULT SetProgressOption(const ProgressOption& option);

    // Each reads its field from the configuration (0 when not stored; 3 when the
    // configuration is missing or the stored number unreadable, the field then 0).
    [[nodiscard]] HRESULT ReadSavedFileCount();
    [[nodiscard]] HRESULT ReadFullDiskScanTime();
    [[nodiscard]] HRESULT WriteFullDiskScanTime();

private:
    void RefreshDriveList();
    void SumUsedBytes(DWORD engineTargetType);

    Dov::IDovPlatform* const platform_;
    FullDiskState& state_;
};

}  // namespace zel
