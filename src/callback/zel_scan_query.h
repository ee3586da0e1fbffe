// How the service reads a scan session's state back from the session's callback object:
// IZelScanQuery (slots 3 to 19) and its extension IZelScanQueryEx (slots 20 to 33).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>

#include "base/value_lists.h"
#include "engine/dov_scan_object.h"
#include "service/processing_records.h"
#include "service/status_records.h"
#include "service/threat_records.h"

namespace zel {

// {84D0D23D-1AA7-404D-ADE6-8F75D7864995}
inline constexpr IID IID_IZelScanQuery = {
    0x84D0D23D, 0x1AA7, 0x404D, {0xAD, 0xE6, 0x8F, 0x75, 0xD7, 0x86, 0x49, 0x95}};
// {D28B3CBB-DCE8-4493-B57C-85E35E4CB800}
inline constexpr IID IID_IZelScanQueryEx = {
    0xD28B3CBB, 0xDCE8, 0x4493, {0xB5, 0x7C, 0x85, 0xE3, 0x5E, 0x4C, 0xB8, 0x00}};

// Declares the COM-style interface through which the service reads back a scan session's status,
// threats, counts and results, and pushes session settings through the setters. The slot number
// after each method is its vtable position, so declaration order is binary layout: inserting,
// removing or reordering a method shifts every later slot and breaks callers built against the old
// order. IZelScanQueryEx derives from this interface and appends slots 20 to 33. The two IIDs
// above are the keys a caller passes to QueryInterface to get either interface.
struct IZelScanQuery : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryStatus(ScanSessionStatus* status) = 0;                     // 3
    // Start and count select a range of the session's file-virus threats, so a caller can fetch
    // the list in pages; slot 19 takes the same range but fills the extended record array.
    virtual HRESULT STDMETHODCALLTYPE QueryFilevirusThreats(uint32_t start, uint32_t count,
                                                            FileVirusThreatInfoArray* out) = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE SetScanningPhase(uint32_t scanning) = 0;                        // 5
    // 6: the threat of that index with a reference for the caller; 0x80004005 past the end
    // and for an entry without an object, which is never handed out.
    virtual HRESULT STDMETHODCALLTYPE GetThreat(uint32_t index, Dov::IDovScanObject** threat) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryThreatProcessResult(const ULongArray& indices,
                                                               ThreatProcessResultArray* out) = 0;   // 7
    // This is the only method here that returns a plain uint32_t instead of an HRESULT, so its
    // result is the value itself and it cannot report failure.
    virtual uint32_t STDMETHODCALLTYPE GetNeedReboot() = 0;                                           // 8
    virtual HRESULT STDMETHODCALLTYPE MarkStartTime() = 0;                                            // 9
    virtual HRESULT STDMETHODCALLTYPE MarkEndTime() = 0;                                              // 10
    virtual HRESULT STDMETHODCALLTYPE GetProcessedCount(uint32_t* count) = 0;                         // 11
    // SetFinished and GetFinished at slot 13 pass the same uint32_t flag in and out.
    virtual HRESULT STDMETHODCALLTYPE SetFinished(uint32_t finished) = 0;                             // 12
    virtual HRESULT STDMETHODCALLTYPE GetFinished(uint32_t* finished) = 0;                            // 13
    virtual HRESULT STDMETHODCALLTYPE SetAutoClean(uint32_t autoClean) = 0;                           // 14
    virtual HRESULT STDMETHODCALLTYPE GetThreatCount(uint32_t* count) = 0;                            // 15
    virtual HRESULT STDMETHODCALLTYPE ResetSession() = 0;                                             // 16
    // The result goes into a caller-owned std::wstring, so both sides must share one C++ runtime
    // and string layout, as with the array types passed here.
    virtual HRESULT STDMETHODCALLTYPE TakeScannedObjectNames(std::wstring* names) = 0;                // 17
    // This is the extended form of QueryStatus at slot 3, filling the larger status record.
    virtual HRESULT STDMETHODCALLTYPE QueryStatusEx(ScanSessionStatusEx* status) = 0;                 // 18
    virtual HRESULT STDMETHODCALLTYPE QueryFilevirusThreatsEx(uint32_t start, uint32_t count,
                                                              FileVirusThreatInfoExArray* out) = 0;  // 19
};

// Because this derives from IZelScanQuery, its vtable starts with slots 0 to 19 and the
// declarations below fill slots 20 onward. A pointer to this interface can therefore also be used
// as an IZelScanQuery pointer.
struct IZelScanQueryEx : public IZelScanQuery {
    // 20: token is the caller's thread token (not used).
    virtual HRESULT STDMETHODCALLTYPE RestoreFiles(const UIntArray& indices, HANDLE token) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryProgress(ScanProgressInfo* progress) = 0;                 // 21
    virtual HRESULT STDMETHODCALLTYPE SetSampleSize(uint32_t size) = 0;                               // 22
    // Byte counts pass as 64-bit values here, as does SetTotalFileCount at slot 29, while
    // SetEstimatedFileCount takes only 32 bits.
    virtual HRESULT STDMETHODCALLTYPE SetUsedBytes(uint64_t bytes) = 0;                               // 23
    virtual HRESULT STDMETHODCALLTYPE SetScanType(uint32_t targetType) = 0;                           // 24
    virtual HRESULT STDMETHODCALLTYPE SetEstimatedFileCount(uint32_t count) = 0;                      // 25
    virtual HRESULT STDMETHODCALLTYPE QueryScannedObjectItems(ScannedObjectItemArray* items) = 0;    // 26
    // The drive roots are passed as a const reference to an array of wide strings.
    virtual HRESULT STDMETHODCALLTYPE SetDriveList(const WStringArray& roots) = 0;                    // 27
    virtual HRESULT STDMETHODCALLTYPE QueryProcessResultInfo(ProcessResultInfo* info) = 0;            // 28
    virtual HRESULT STDMETHODCALLTYPE SetTotalFileCount(uint64_t count) = 0;                          // 29
    virtual HRESULT STDMETHODCALLTYPE SetClassificationOption(uint32_t value) = 0;                    // 30
    virtual HRESULT STDMETHODCALLTYPE SetLaunchWay(uint32_t value) = 0;                               // 31
    virtual HRESULT STDMETHODCALLTYPE SetStoppedByUser(uint32_t value) = 0;                           // 32
    virtual HRESULT STDMETHODCALLTYPE FinishStatistics() = 0;                                         // 33
};

}  // namespace zel
