#include "archive_walk.h"

#include <memory>

#include "engine/dov_scan_object.h"
#include "zip_reader.h"

namespace zel::dov {
namespace {

HRESULT NotScannedCode(ZipProblem problem) {
    switch (problem) {
        case ZipProblem::None:
            return 0;
        case ZipProblem::Encrypted:
            return Dov::kNotScannedEncrypted;
        case ZipProblem::UnsupportedMethod:
            return Dov::kNotScannedUnsupportedMethod;
        case ZipProblem::TooLarge:
            return Dov::kNotScannedTooLarge;
        case ZipProblem::Damaged:
            break;
    }
    return Dov::kNotScannedDamaged;
}

class Walker {
public:
    Walker(const std::wstring& path, size_t startBytes, const ArchiveVisitor& visit)
        : path_(path), startBytes_(startBytes), visit_(visit) {}

    ArchiveItem Item(const std::wstring& ownName) const {
        ArchiveItem item;
        item.ownName = ownName;
        item.fullPath = ownName.empty() ? path_ : path_ + L"\\<" + ownName + L">";
        return item;
    }

    bool NotScanned(const std::wstring& ownName, HRESULT code) const {
        ArchiveItem item = Item(ownName);
        item.notScanned = code;
        return visit_(item);
    }

    // The members of one opened archive; false when the visitor stopped the walk.
    bool Walk(ZipReader& reader, const std::wstring& archiveName, int level) {
        ZipEntry entry;
        while (reader.Next(entry)) {
            if (!entry.usableName) {
                if (!NotScanned(archiveName, Dov::kNotScannedDamaged)) return false;
                continue;
            }
            const std::wstring ownName = archiveName.empty() ? entry.name : archiveName + L">\\<" + entry.name;
            ArchiveItem item = Item(ownName);
            item.notScanned = NotScannedCode(reader.ReadStart(entry, startBytes_, item.start));
            const bool innerArchive = item.notScanned == 0 && LooksLikeZip(item.start.data(), item.start.size());
            if (!innerArchive) {
                if (!visit_(item)) return false;
                continue;
            }
            if (!WalkInner(reader, entry, ownName, level + 1)) return false;
        }
        return !reader.Damaged() || NotScanned(archiveName, Dov::kNotScannedDamaged);
    }

private:
    bool WalkInner(ZipReader& outer, const ZipEntry& entry, const std::wstring& ownName, int level) {
        if (level > kDeepestArchive) return NotScanned(ownName, Dov::kNotScannedNestedTooDeep);
        std::unique_ptr<ByteSource> content;
        const ZipProblem problem = outer.OpenContent(entry, content);
        if (problem != ZipProblem::None) return NotScanned(ownName, NotScannedCode(problem));
        ZipReader inner(*content);
        if (!inner.Opened()) return NotScanned(ownName, Dov::kNotScannedDamaged);
        return Walk(inner, ownName, level);
    }

    const std::wstring& path_;
    const size_t startBytes_;
    const ArchiveVisitor& visit_;
};

}  // namespace

ArchiveWalk WalkArchive(const ByteSource& source, const std::wstring& path, size_t startBytes,
                        const ArchiveVisitor& visit) {
    ZipReader reader(source);
    if (!reader.Opened()) return ArchiveWalk::NotAnArchive;
    Walker walker(path, startBytes, visit);
    return walker.Walk(reader, std::wstring(), 1) ? ArchiveWalk::Walked : ArchiveWalk::Stopped;
}

}  // namespace zel::dov
