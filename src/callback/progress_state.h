// What a session's progress answer is estimated from besides the counters: the facts
// the session manager hands over (scan type, used bytes, estimated and counted files,
// the rate origin), the running rate averages, the blend from the byte scale to the
// counted total, and the rest time. The facts have one writer each and are atomic; the
// rest is guarded by the callback's main lock (every caller of Fill and ResetBlend
// holds it).
#pragma once

#include <atomic>
#include <cstdint>

#include "service/status_records.h"

namespace zel {

// The engine target type of a full-disk scan.
constexpr uint32_t kFullDiskScanType = 0x20001;

class ProgressState {
public:
    // The counters the answer reads: files begun under the main lock, the bytes of the
    // files begun before the answer.
    struct Counts {
        uint32_t filesBegun;
        uint64_t bytesScanned;
    };

    // Fills the record (the caller zeroed it) and updates the averages and the blend.
    void Fill(ScanProgressInfo& progress, const Counts& counts, bool finished, int64_t now);
    // Forgets where the byte scale stood when the counted total arrived.
    void ResetBlend();

    bool FullDisk() const { return scanType == kFullDiskScanType; }

    std::atomic<uint32_t> scanType{0};
    std::atomic<uint64_t> usedBytes{0};
    std::atomic<uint32_t> estimatedFileCount{1};
    std::atomic<uint64_t> totalFileCount{0};
    std::atomic<int64_t> rateBaseTime{0};
    std::atomic<uint32_t> sampleSize{104857600};  // kept; no estimate uses it

private:
    double lastByteRate_ = 1.0;
    uint32_t restTimeCapMinutes_ = 1000;
    uint32_t restTime_ = 60000;
    double bytePercentBeforeTotal_ = 0.0;
    double filePercentAtTotal_ = 0.0;
    bool totalNotYetSeen_ = true;
    double averageFileRate_ = 0.0;
    uint32_t averageFileRateSamples_ = 0;
    double averageByteRate_ = 0.0;
    uint32_t averageByteRateSamples_ = 0;
};

}  // namespace zel
