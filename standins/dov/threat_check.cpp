#include "threat_check.h"

#include <string>

#include "engine_paths.h"
#include "signatures.h"
#include "zip_reader.h"

namespace zel::dov {
namespace {

// A container holds the threat while one of its members still begins with it.
bool ArchiveHoldsThreat(HANDLE file, const Signature& found, const char* start, DWORD got) {
    LARGE_INTEGER size{};
    if (!LooksLikeZip(start, got) || !GetFileSizeEx(file, &size)) return false;
    ZipReader reader;
    if (!reader.Open(file, static_cast<uint64_t>(size.QuadPart))) return false;
    for (const ZipMember& member : reader.Members()) {
        std::string memberStart;
        if (reader.ReadStart(member, kSignatureWindow, memberStart) &&
            SameThreat(found, Detect(memberStart.data(), memberStart.size()))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool StillHoldsThreat(HANDLE file, const ScanObject& object) {
    const Signature* found = object.Found();
    if (found == nullptr) return false;
    char start[kSignatureWindow];
    DWORD got = 0;
    if (!ReadAt(file, 0, start, sizeof start, &got)) return false;
    if (!object.InfectedMembers().empty()) return ArchiveHoldsThreat(file, *found, start, got);
    return SameThreat(*found, Detect(start, got));
}

}  // namespace zel::dov
