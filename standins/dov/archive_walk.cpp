/*
 * WalkArchive opens a ZipReader over the source and, if it has a readable directory, hands it to a
 * Walker, which reports each entry to the visitor as an ArchiveItem. Walk reads each entry's first
 * bytes; an entry whose bytes look like a ZIP goes to WalkInner. WalkInner opens that entry's
 * content as a new source and ZipReader and calls Walk again one level down. The member count and
 * the inflated-byte total live on the one Walker, so the bounds cover every level together, and
 * any false answer unwinds the whole recursion.
 */
#include "archive_walk.h"

#include <memory>
#include <new>

#include "public/dov_archive_limits.h"
#include "engine/dov_scan_object.h"
#include "failure_injection.h"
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
        case ZipProblem::Overlapping:
            return Dov::kNotScannedOverlapping;
        case ZipProblem::Damaged:
            break;
    }
    // Damaged, and any value not listed above, get the damaged code.
    return Dov::kNotScannedDamaged;
}

class Walker {
public:
    Walker(const std::wstring& path, size_t startBytes, const ArchiveVisitor& visit)
        : path_(path), startBytes_(startBytes), visit_(visit) {}

    ArchiveItem Item(const std::wstring& ownName) const {
        ArchiveItem item;
        item.ownName = ownName;
        // Example: path C:\a.zip with own name inner.zip>\<x.txt gives
        // C:\a.zip\<inner.zip>\<x.txt>.
        item.fullPath = ownName.empty() ? path_ : path_ + L"\\<" + ownName + L">";
        return item;
    }

    bool NotScanned(const std::wstring& ownName, HRESULT code) {
        ArchiveItem item = Item(ownName);
        item.notScanned = code;
        return Visit(item);
    }

    bool Visit(const ArchiveItem& item) {
        // Every item counts toward the member bound, including items that only report a problem.
        ++membersVisited_;
        return visit_(item);
    }

    // The members of one opened archive; false when the walk ends (the visitor stopped it,
    // or the file's bounds are reached). Entries that overlap others are not read: the
    // archive is named for them once.
    bool Walk(ZipReader& reader, const std::wstring& archiveName, int level) {
        ZipEntry entry;
        bool overlapping = false;
        while (reader.Next(entry)) {
            // A nonzero answer raises the same exception that running out of memory would.
            if (InjectedFailure(kArchiveWalkComponent, kArchiveWalkMemorySlot) != 0) throw std::bad_alloc();
            // The count is checked before the entry is handled: once the bound's worth of items
            // has been visited, the next entry ends the walk with one too-large item.
            if (membersVisited_ >= dov_limits::kMostArchiveMembers) return OverBounds();
            if (!entry.usableName) {
                if (!NotScanned(archiveName, Dov::kNotScannedDamaged)) return false;
                continue;
            }
            const bool deflated = entry.method != 0;
            // Any method other than stored counts as inflating, and the check uses the full
            // startBytes_ rather than the entry's size, so the walk stops once fewer than
            // startBytes_ inflation bytes remain.
            if (deflated && startBytes_ > InflateLeft()) return OverBounds();
            const std::wstring ownName = archiveName.empty() ? entry.name : archiveName + L">\\<" + entry.name;
            ArchiveItem item = Item(ownName);
            const ZipProblem problem = reader.ReadStart(entry, startBytes_, item.start);
            // Overlapping entries are skipped here and reported once, under the archive's name,
            // after the loop.
            if (problem == ZipProblem::Overlapping) {
                overlapping = true;
                continue;
            }
            // Only the bytes actually read are charged, which may be fewer than startBytes_.
            if (deflated) inflated_ += item.start.size();
            item.notScanned = NotScannedCode(problem);
            const bool innerArchive = item.notScanned == 0 && LooksLikeZip(item.start.data(), item.start.size());
            if (!innerArchive) {
                if (!Visit(item)) return false;
                continue;
            }
            if (!WalkInner(reader, entry, ownName, level + 1)) return false;
        }
        if (overlapping && !NotScanned(archiveName, Dov::kNotScannedOverlapping)) return false;
        // The walk goes on only if the reader saw no damage or the visitor accepted the damaged
        // item.
        return !reader.Damaged() || NotScanned(archiveName, Dov::kNotScannedDamaged);
    }

private:
    uint64_t InflateLeft() const { return dov_limits::kMostInflatedBytes - inflated_; }

    // The rest of the file is not read: the file is named for it, and the walk ends.
    bool OverBounds() {
        ArchiveItem item = Item(std::wstring());
        item.notScanned = Dov::kNotScannedTooLarge;
        // The visitor's answer is ignored, because the walk ends either way.
        static_cast<void>(visit_(item));
        return false;
    }

    bool WalkInner(ZipReader& outer, const ZipEntry& entry, const std::wstring& ownName, int level) {
        // An archive past the deepest level becomes one item, and the visitor's answer decides
        // whether siblings follow: a ZIP found inside a level-5 archive arrives with level 6 and
        // is not opened.
        if (level > kDeepestArchive) return NotScanned(ownName, Dov::kNotScannedNestedTooDeep);
        // Only deflated members within ZipReader::kInflatedArchiveLimit are charged; the budget is
        // checked before OpenContent and charged only after it succeeds.
        const bool inflates = entry.method != 0 && entry.size <= ZipReader::kInflatedArchiveLimit;
        if (inflates && entry.size > InflateLeft()) return OverBounds();
        std::unique_ptr<ByteSource> content;
        const ZipProblem problem = outer.OpenContent(entry, content);
        if (problem != ZipProblem::None) return NotScanned(ownName, NotScannedCode(problem));
        if (inflates) inflated_ += entry.size;
        // content belongs to this frame and outlives inner, which reads through it during the
        // nested Walk.
        ZipReader inner(*content);
        if (!inner.Opened()) return NotScanned(ownName, Dov::kNotScannedDamaged);
        return Walk(inner, ownName, level);
    }

    const std::wstring& path_;
    const size_t startBytes_;
    const ArchiveVisitor& visit_;
    uint64_t membersVisited_ = 0;  // over every level of the file
    // Bytes charged against dov_limits::kMostInflatedBytes, over every level of the file.
    uint64_t inflated_ = 0;
};

}  // namespace

ArchiveWalk WalkArchive(const ByteSource& source, const std::wstring& path, size_t startBytes,
                        const ArchiveVisitor& visit) {
    ZipReader reader(source);
    if (!reader.Opened()) return ArchiveWalk::NotAnArchive;
    Walker walker(path, startBytes, visit);
    // Level 1 and an empty archive name make each top-level own name the entry name alone.
    return walker.Walk(reader, std::wstring(), 1) ? ArchiveWalk::Walked : ArchiveWalk::Stopped;
}

}  // namespace zel::dov
