// What the engine recognises at the start of an object's content.
#pragma once

#include <windows.h>

#include <cstddef>

namespace zel::dov {

enum class Finding {
    Threat,            // an ordinary threat
    Trusted,           // suspect, cleared by the trust check
    TrustCheckThreat,  // found by the trust check
    ObjectError,       // a threat the engine fails on
    ScanError,         // no threat; a session-level scan error
    CloudBlack,        // no local threat; the cloud says black
};

struct Signature {
    const char* prefix;
    Finding finding;
    const wchar_t* virusName;
    DWORD threatId;
    DWORD threatType;
    bool cleanable;
    bool isMarker;  // a marker line (followed by a line break or the end), not raw bytes
};

// The longest prefix any signature needs.
constexpr size_t kSignatureWindow = 128;

// The signature the content begins with, or null.
const Signature* Detect(const char* data, size_t size);

// Where the cleaned content begins in content that begins with the signature: after its
// marker line and that line's break (0 for a signature that is no marker line).
size_t CleanedStart(const Signature& signature, const char* data, size_t size);

// What the cloud's black verdict marks an object with.
const Signature& CloudVerdictSignature();
// Whether what the content shows now is the threat found before: the same signature, or
// the cloud's marker where the cloud's verdict found it.
bool SameThreat(const Signature& found, const Signature* now);

}  // namespace zel::dov
