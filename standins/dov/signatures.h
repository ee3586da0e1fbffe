// What the engine recognises at the start of an object's content.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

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

// The content without the signature's marker line (for cleaning).
std::string WithoutMarker(const Signature& signature, const std::string& content);

}  // namespace zel::dov
