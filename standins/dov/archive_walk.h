// Walks a ZIP archive as the engine scans it: every member, and the members of a ZIP
// inside it, down to kDeepestArchive levels. Each member is one item: its first bytes,
// or why it could not be read. What one file's walk reads is bounded
// (public/dov_archive_limits.h): past the bounds the file is one item, too large to open,
// and the walk ends. It may throw when memory runs out.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "byte_source.h"

namespace zel::dov {

// The outermost archive is level 1; a ZIP member of an archive at this level is not opened.
constexpr int kDeepestArchive = 5;

struct ArchiveItem {
    // The item's path inside the outermost archive: each inner archive's name, then
    // ">\<", then the name inside it ("inner.zip>\<sub/a.txt"). An item that stands for an
    // archive that could not be read whole carries that archive's own name (empty for the
    // outermost one).
    std::wstring ownName;
    // The outermost archive's path, "\<", the own name and ">" (for an empty own name, the
    // archive's path alone).
    std::wstring fullPath;
    std::string start;    // the first bytes, when read
    HRESULT notScanned = 0;  // 0, or the engine's code for why it was not read (dov_scan_object.h)
};

// Answers false to stop the walk.
using ArchiveVisitor = std::function<bool(const ArchiveItem&)>;

enum class ArchiveWalk { NotAnArchive, Walked, Stopped };

// NotAnArchive when the source has no readable directory (nothing is visited then).
ArchiveWalk WalkArchive(const ByteSource& source, const std::wstring& path, size_t startBytes,
                        const ArchiveVisitor& visit);

}  // namespace zel::dov
