/*
 * Recognises, at the start of an object's content, either the antivirus test string or one of the
 * engine's marker lines, and says where the cleaned content begins after a match. Detect checks
 * the test string first as a raw prefix. Only for content starting with 'D' does it then try the
 * marker table in order. The other functions work on the Signature pointers Detect returns:
 * SameThreat compares addresses, so each static entry's identity matters.
 */
#include "signatures.h"

#include <cstring>

#include "public/dov_test_markers.h"

namespace zel::dov {
namespace {

// Built on first use and kept for the process, so every Detect call compares against the same
// bytes.
const std::string& TestString() {
    static const std::string text = dov_test::AntivirusTestString();
    return text;
}

// Detect takes the first entry that matches. Only the first entry is cleanable, and the ScanError
// entry carries no virus name and zero ids.
const Signature kMarkers[] = {
    {dov_test::kCleanableMarker, Finding::Threat, dov_test::kCleanableVirusName, 2, 1, true, true},
    {dov_test::kDeleteOnlyMarker, Finding::Threat, dov_test::kDeleteOnlyVirusName, 3, 1, false, true},
    {dov_test::kTrustedMarker, Finding::Trusted, dov_test::kTrustedVirusName, 4, 1, false, true},
    {dov_test::kTrustCheckThreatMarker, Finding::TrustCheckThreat, dov_test::kTrustCheckThreatVirusName, 5, 1, false,
     true},
    {dov_test::kObjectErrorMarker, Finding::ObjectError, dov_test::kObjectErrorVirusName, 6, 1, false, true},
    {dov_test::kScanErrorMarker, Finding::ScanError, nullptr, 0, 0, false, true},
    {dov_test::kCloudBlackMarker, Finding::CloudBlack, dov_test::kCloudBlackVirusName, 7, 1, false, true},
};

// A marker matches only as a whole line. For a marker of length 4, content of exactly 4 bytes
// matches, and longer content matches only when byte 4 is CR or LF.
bool StartsWithMarker(const char* data, size_t size, const char* marker) {
    const size_t length = std::strlen(marker);
    if (size < length || std::memcmp(data, marker, length) != 0) return false;
    return size == length || data[length] == '\r' || data[length] == '\n';
}

}  // namespace

const Signature* Detect(const char* data, size_t size) {
    static const Signature testFile = {nullptr, Finding::Threat, dov_test::kAntivirusTestVirusName, 1, 1, false, false};
    const std::string& test = TestString();
    // The test string need only be a prefix. Its signature is no marker, so CleanedStart returns 0
    // for it.
    if (size >= test.size() && std::memcmp(data, test.data(), test.size()) == 0) return &testFile;
    if (size == 0 || data[0] != 'D') return nullptr;
    for (const Signature& marker : kMarkers) {
        if (StartsWithMarker(data, size, marker.prefix)) return &marker;
    }
    return nullptr;
}

size_t CleanedStart(const Signature& signature, const char* data, size_t size) {
    if (!signature.isMarker) return 0;
    size_t cut = std::strlen(signature.prefix);
    // For a marker of length 5: "\r\n" after it gives 7, a lone "\n" gives 6, and content that is
    // only the marker gives its size, so the cleaned content is empty.
    if (cut < size && data[cut] == '\r') ++cut;
    if (cut < size && data[cut] == '\n') ++cut;
    return cut < size ? cut : size;
}

const Signature& CloudVerdictSignature() {
    // This is a different object from the CloudBlack marker entry, so SameThreat can tell the two
    // apart by address.
    static const Signature signature = {nullptr, Finding::Threat, dov_test::kCloudBlackVirusName, 7, 1, false, false};
    return signature;
}

bool SameThreat(const Signature& found, const Signature* now) {
    if (now == nullptr) return false;
    // If found is this cloud verdict and the content now begins with the CloudBlack marker, it
    // counts as the same threat.
    return now == &found || (&found == &CloudVerdictSignature() && now->finding == Finding::CloudBlack);
}

}  // namespace zel::dov
