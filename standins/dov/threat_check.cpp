#include "threat_check.h"

#include <string>

#include "archive_walk.h"
#include "byte_source.h"
#include "engine_paths.h"
#include "signatures.h"

namespace zel::dov {
namespace {

// A container holds the threat while one of its members, at any level the scan opens,
// still begins with it (the archive found where its end record says, as the scan finds it).
bool ArchiveHoldsThreat(HANDLE file, const ScanObject& object) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return false;
    bool holds = false;
    const ArchiveVisitor findThreat = [&](const ArchiveItem& item) {
        holds = SameThreat(*object.Found(), Detect(item.start.data(), item.start.size()));
        return !holds;
    };
    const FileSource source(file, static_cast<uint64_t>(size.QuadPart));
    static_cast<void>(WalkArchive(source, object.Path(), kSignatureWindow, findThreat));
    return holds;
}

}  // namespace

bool StillHoldsThreat(HANDLE file, const ScanObject& object) {
    const Signature* found = object.Found();
    if (found == nullptr) return false;
    char start[kSignatureWindow];
    DWORD got = 0;
    if (!ReadAt(file, 0, start, sizeof start, &got)) return false;
    if (!object.InfectedMembers().empty()) return ArchiveHoldsThreat(file, object);
    return SameThreat(*found, Detect(start, got));
}

}  // namespace zel::dov
