// What the stand-in engine detects. A file (or an archive member) is a threat when its
// content begins with one of these texts; a marker is followed by a line break or by
// the end of the content. Tests write them at run time; none is stored in the sources'
// tree as a file.
#pragma once

#include <string>

namespace dov_test {

// The standard 68-byte antivirus test string, put together from two halves so that this
// header itself is never taken for the test file.
inline std::string AntivirusTestString() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}
inline constexpr wchar_t kAntivirusTestVirusName[] = L"EICAR-Test-File";  // delete only

// A threat that cleaning removes: the marker line goes, the rest of the file stays.
inline constexpr char kCleanableMarker[] = "DOV-TEST-MARKER:CLEANABLE";
inline constexpr wchar_t kCleanableVirusName[] = L"Dov.Test.Cleanable";
// A threat that can only be deleted (or quarantined).
inline constexpr char kDeleteOnlyMarker[] = "DOV-TEST-MARKER:DELETE-ONLY";
inline constexpr wchar_t kDeleteOnlyVirusName[] = L"Dov.Test.DeleteOnly";
// Suspect, then trusted by the trust check: threat flag, action bit 28, trust record 2.
inline constexpr char kTrustedMarker[] = "DOV-TEST-MARKER:TRUSTED";
inline constexpr wchar_t kTrustedVirusName[] = L"Dov.Test.Trusted";
// A threat found by the trust check: no format record, trust record 3; delete only.
inline constexpr char kTrustCheckThreatMarker[] = "DOV-TEST-MARKER:TRUST-CHECK-THREAT";
inline constexpr wchar_t kTrustCheckThreatVirusName[] = L"Dov.Test.TrustCheck";
// A threat on which the engine fails with 0xE0E60001 (its result code word); the engine
// cannot act on it.
inline constexpr char kObjectErrorMarker[] = "DOV-TEST-MARKER:OBJECT-ERROR";
inline constexpr wchar_t kObjectErrorVirusName[] = L"Dov.Test.ObjectError";
// No threat; while the object is current the engine reports the session-level scan
// error 0xE0E70004 through OnScanError.
inline constexpr char kScanErrorMarker[] = "DOV-TEST-MARKER:SCAN-ERROR";
// Clean to the local scan; in a cloud-assisted task (created with a client identifier)
// the cloud answers black, delivered through IDovNetDetectCallBack after the file's end.
inline constexpr char kCloudBlackMarker[] = "DOV-TEST-MARKER:CLOUD-BLACK";
inline constexpr wchar_t kCloudBlackVirusName[] = L"Dov.Cloud.Black";

}  // namespace dov_test
