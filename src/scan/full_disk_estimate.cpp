/*
 * Prepares full-disk targets from the shared FullDiskState while holding its lock throughout. The
 * drive list is rebuilt and the used bytes summed over it. The saved file count and last full-disk
 * time are read from the configuration, an estimate is handed to the session, and the current time
 * is stored as the new last full-disk time. Each configuration access fetches the configuration
 * afresh.
 */
#include "scan/full_disk_estimate.h"

#include <vector>

#include "scan/decimal_text.h"
#include "scan/engine_config_access.h"
#include "scan/engine_versions.h"
#include "base/result_codes.h"

namespace zel {
namespace {

constexpr wchar_t kSavedFileCountKey[] = L"zel.progress.file.count";
constexpr wchar_t kFullDiskTimeKey[] = L"zel.progress.fulldisk.time";

// A stored number of the configuration into `field`, which starts at 0.
template <class Number, class Reader>
HRESULT ReadStoredNumber(Dov::IDovPlatform* platform, const wchar_t* key, Reader read, Number& field) {
    // The field is zeroed first, so a missing configuration, an unstored key or an unreadable
    // number all leave 0; of these, only an unstored key still answers 0.
    field = 0;
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform);
    if (!config) return kServiceFailed;
    std::wstring text;
    if (FAILED(GetConfigText(*config, key, text))) return 0;
    Number value = 0;
    if (!read(text, value)) return kServiceFailed;
    field = value;
    return 0;
}

}  // namespace

uint64_t GetUsedBytesOfDrive(const std::wstring& root) {
    if (root.empty()) return 0;
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return 0;
    // Clusters in use times cluster size, widened before multiplying: 1000 total and 400 free
    // clusters of 8 sectors of 512 bytes give 600 x 512 x 8 = 2457600 bytes.
    return static_cast<uint64_t>(totalClusters - freeClusters) * bytesPerSector * sectorsPerCluster;
}

uint32_t EstimatedFileCount(uint32_t updateDays, int64_t now, int64_t lastFullDiskTime, uint32_t savedFileCount) {
    // updateDays 7 gives 25200 seconds. A last full-disk time 25200 seconds old keeps the saved
    // count, one 25201 seconds old gives 0, and a time in the future (negative age) keeps it.
    const uint32_t limit = updateDays * 3600u;
    const int64_t age = now - lastFullDiskTime;
    return age > static_cast<int64_t>(limit) ? 0 : savedFileCount;
}

void FullDiskEstimate::Prepare(IZelScanQueryEx* session) {
    std::lock_guard<std::mutex> hold(state_.lock);
    // The list is rebuilt first because the sum walks driveRoots.
    RefreshDriveList();
    SumUsedBytes(Dov::kTargetAllDrives);
    if (session != nullptr) {
        session->SetUsedBytes(state_.usedBytes);
        session->SetDriveList(state_.driveRoots);
    }
    // Values that cannot be read are 0: the estimate then starts from nothing saved.
    static_cast<void>(ReadFullDiskScanTime());
    static_cast<void>(ReadSavedFileCount());
    const int64_t now = CurrentUnixTime();
    const uint32_t estimate =
        EstimatedFileCount(state_.updateDays, now, state_.lastFullDiskTime, state_.savedFileCount);
    if (session != nullptr) {
        session->SetEstimatedFileCount(estimate);
        session->SetScanType(Dov::kTargetAllDrives);
        session->SetSampleSize(state_.sampleSize);
    }
    // Set only after the estimate, which must measure age from the previous full-disk time.
    state_.lastFullDiskTime = now;
    // A time that cannot be saved only makes the next estimate start from nothing.
    static_cast<void>(WriteFullDiskScanTime());
}

WStringArray FullDiskEstimate::RefreshedDriveRoots() {
    std::lock_guard<std::mutex> hold(state_.lock);
    RefreshDriveList();
    return state_.driveRoots;
}

HRESULT FullDiskEstimate::SetProgressOption(const ProgressOption& option) {
    std::lock_guard<std::mutex> hold(state_.lock);
    if (option.UpdateDays != 0) state_.updateDays = option.UpdateDays;
    if (option.SampleSize != 0) state_.sampleSize = option.SampleSize;
    return 0;
}

HRESULT FullDiskEstimate::ReadSavedFileCount() {
    return ReadStoredNumber(platform_, kSavedFileCountKey, &ReadDecimalUInt32, state_.savedFileCount);
}

HRESULT FullDiskEstimate::ReadFullDiskScanTime() {
    return ReadStoredNumber(platform_, kFullDiskTimeKey, &ReadDecimalInt64, state_.lastFullDiskTime);
}

HRESULT FullDiskEstimate::WriteFullDiskScanTime() {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    const std::wstring text = std::to_wstring(state_.lastFullDiskTime);
    return FAILED(config->SetValue(kFullDiskTimeKey, text.c_str(), 1)) ? kServiceFailed : 0;
}

void FullDiskEstimate::RefreshDriveList() {
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0) return;
    // The extra slot keeps a terminator after the list. A written count above needed means the
    // drives grew between the two calls, and the old list is then kept.
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD written = GetLogicalDriveStringsW(needed, buffer.data());
    if (written == 0 || written > needed) return;
    state_.driveRoots.clear();
    for (const wchar_t* root = buffer.data(); *root != L'\0'; root += wcslen(root) + 1) {
        state_.driveRoots.emplace_back(root);
    }
}

void FullDiskEstimate::SumUsedBytes(DWORD engineTargetType) {
    state_.usedBytes = 0;
    // Any other target type leaves the sum 0.
    if (engineTargetType != Dov::kTargetAllDrives) return;
    for (const std::wstring& root : state_.driveRoots) state_.usedBytes += GetUsedBytesOfDrive(root);
}

}  // namespace zel
