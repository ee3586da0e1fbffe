/*
 * Fill turns the counters and the handed-over facts into one progress record: the data percentage
 * by one of four rules, the file percentage against the estimate, and a rest time from an averaged
 * or instant rate. Between calls it keeps the two rate averages and, for a full-disk scan, where
 * the byte scale stood when the counted total arrived, so the percentage continues from there
 * instead of jumping; ResetBlend forgets that point.
 */
#include "callback/progress_state.h"

#include "callback/progress_formulas.h"

namespace zel {

namespace {

// A sample count that reaches this value stops the averaging, so the count never wraps to 0.
constexpr uint32_t kNoAverageSlot = 0xFFFFFFFF;
constexpr uint32_t kUnknownProgress = 0xFFFFFFFF;

}  // namespace

void ProgressState::ResetBlend() {
    bytePercentBeforeTotal_ = 0.0;
    filePercentAtTotal_ = 0.0;
    totalNotYetSeen_ = true;
}

void ProgressState::Fill(ScanProgressInfo& progress, const Counts& counts, bool finished, int64_t now) {
    const uint64_t total = totalFileCount;
    const uint32_t begun = counts.filesBegun;
    const uint32_t estimated = estimatedFileCount;
    const uint64_t used = usedBytes;
    const uint64_t scanned = counts.bytesScanned;
    const bool fullDisk = FullDisk();

    if (fullDisk && total == 0) {
        const double b = BytePercent(scanned, used);
        progress.DataProgress = CapPercent(ToAnswerWord(b), finished);
        // Overwritten on each call until a total appears, so it holds the byte percentage of the
        // last call before that.
        bytePercentBeforeTotal_ = b;
    } else if (fullDisk) {
        const double f = FilePercent(begun, total);
        // The first call that sees a total pins its file percentage: with f0 20 and p0 50, f 60
        // answers 75 and f 100 answers 100.
        if (totalNotYetSeen_) {
            filePercentAtTotal_ = f;
            totalNotYetSeen_ = false;
        }
        progress.DataProgress =
            CapPercent(ToAnswerWord(BlendedPercent(f, filePercentAtTotal_, bytePercentBeforeTotal_)), finished);
    } else if (total != 0) {
        progress.DataProgress = CapPercent(ToAnswerWord(FilePercent(begun, total)), finished);
    } else {
        progress.DataProgress = kUnknownProgress;
    }
    // Without an estimate FileProgress keeps the value the caller zeroed.
    if (estimated != 0) progress.FileProgress = CapPercent(ToAnswerWord(FileEstimatePercent(begun, estimated)), finished);

    const double elapsed = static_cast<double>(now - rateBaseTime);
    const double b = begun, t = static_cast<double>(total);
    double rest = 0.0;
    // The file rate is averaged only below 60 percent; from there on the instant rate
    // begun/elapsed is used.
    if (total != 0 && progress.DataProgress < 60 && averageFileRateSamples_ < kNoAverageSlot) {
        const double instant = elapsed == 0 ? b : b / elapsed;
        averageFileRate_ = AddRateSample(averageFileRate_, averageFileRateSamples_, instant);
        ++averageFileRateSamples_;
        rest = (t - b) / averageFileRate_;
    } else if (total != 0) {
        rest = (t - b) / (b / elapsed);
    } else {
        const double s = static_cast<double>(scanned);
        const double instant = elapsed == 0 ? s : s / elapsed;
        double rate = instant;
        if (averageByteRateSamples_ < kNoAverageSlot) {
            lastByteRate_ = instant;
            averageByteRate_ = AddRateSample(averageByteRate_, averageByteRateSamples_, instant);
            ++averageByteRateSamples_;
            rate = averageByteRate_;
        }
        rest = (static_cast<double>(used) - s) / rate;
    }
    restTime_ = ToAnswerWord(rest);
    progress.RestTime = ClampRestTime(restTime_, restTimeCapMinutes_, finished);
    // A finished scan reports the files begun; a running one reports the estimate.
    progress.TotalCount = finished ? begun : estimated;
}

}  // namespace zel
