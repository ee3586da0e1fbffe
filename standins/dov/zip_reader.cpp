/*
 * Drives minizip over a ByteSource: the callbacks below hand minizip the reader's Stream, whose
 * Read serves small reads from two cached windows and large ones straight from the source. The
 * constructor opens the archive and records where the central directory begins and ends. Next then
 * points minizip at each directory entry by its offset, steps by that entry's own length and skips
 * folders. ReadStart and OpenContent open the entry Next gave last through OpenEntry, whose
 * destructor closes it on every return. ReadStart also claims the entry's bytes in taken_, so an
 * entry overlapping one read before is refused.
 */
#include "zip_reader.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace zel::dov {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uLong kFlagEncrypted = 0x1;
constexpr uLong kFlagUtf8Names = 0x800;
constexpr size_t kCacheSize = 64 * 1024;
constexpr size_t kLongestName = 0xFFFF;       // the directory's 16-bit length
constexpr size_t kLongestWindowsPath = 32767;  // UTF-16 units
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
// A folder's entry holds nothing, or the two bytes of an empty deflate stream.
constexpr uint64_t kEmptyDeflateSize = 2;

using Stream = ZipReader::Stream;

// The opaque pointer is the constructor's &stream_, so every other callback receives the Stream as
// its stream argument; the path is ignored, and writes are refused by reporting 0 bytes written.
voidpf OpenStream(voidpf opaque, const void*, int) { return opaque; }
uLong ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(static_cast<Stream*>(stream)->Read(buffer, size));
}
uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T TellStream(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->position; }
// A target past the end is refused, and the sum is checked as base > size - offset so it cannot
// overflow: with size 100, position 90 and a SEEK_CUR of 20, 90 > 80 answers -1. Seeking exactly
// to the end is allowed.
long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<Stream*>(stream);
    const uint64_t size = s->source->Size();
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = s->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = size;
    if (offset > size || base > size - offset) return -1;
    s->position = base + offset;
    return 0;
}
int CloseStream(voidpf, voidpf) { return 0; }
// failed is set by Stream::Read when the source cannot be read and is never cleared, so minizip
// sees every later call as an error too.
int StreamError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed ? 1 : 0; }

// Four bytes read as a little-endian 32-bit value, as ZIP headers store them.
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The first call measures the output and the second converts. A conversion that fails yields an
// empty name rather than an error. Names without the UTF-8 flag are decoded as code page 437.
std::wstring DecodeName(const char* bytes, size_t size, bool utf8) {
    if (size == 0) return {};
    const UINT codePage = utf8 ? CP_UTF8 : 437;
    const int n = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
    std::wstring name(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), name.data(), n);
    return name;
}

// A name that no path can carry as it is: one with a NUL, a ".." part (either separator),
// or longer than the longest Windows path.
bool UsableName(const std::wstring& name) {
    // The parts between separators are checked in turn. The loop runs while start <= size, so the
    // part after a trailing separator, even an empty one, is checked too. For "a/../b" the parts
    // are "a", ".." and "b", and the name is refused; "a..b" and "..." are accepted.
    if (name.size() > kLongestWindowsPath || name.find(L'\0') != std::wstring::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of(L"/\\", start), name.size());
        if (name.compare(start, end - start, L"..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// A folder's entry: named as one, and nothing in it to read.
bool IsFolder(const ZipEntry& entry) {
    // Size 0 together with packed size 0 or 2 covers both a stored and a deflated empty folder; a
    // name ending in '/' that holds data is treated as a file.
    const bool folderName = entry.name.empty() || entry.name.back() == L'/';
    return folderName && entry.size == 0 && entry.packedSize <= kEmptyDeflateSize;
}

// The current entry opened, read and closed again (a CRC error counts only once the
// whole content was read).
class OpenEntry {
public:
    // The entry opened here is closed by the destructor, so every early return in the readers
    // closes it. Close answers true when nothing is open, so a second call is harmless.
    explicit OpenEntry(unzFile archive) : archive_(archive), opened_(unzOpenCurrentFile(archive) == UNZ_OK) {}
    ~OpenEntry() { Close(); }
    bool Opened() const { return opened_; }
    // The bytes read (up to size), or -1 when the content is damaged.
    int Read(char* buffer, unsigned size) { return unzReadCurrentFile(archive_, buffer, size); }
    bool Close() {
        if (!opened_) return true;
        opened_ = false;
        return unzCloseCurrentFile(archive_) == UNZ_OK;
    }
    uint64_t ContentOffset() const { return unzGetCurrentFileZStreamPos64(archive_); }
    // Where its local header begins in the source: minizip has checked that the header's
    // name is as long as the directory's.
    uint64_t HeaderOffset(uint64_t nameBytes) const {
        // With a null buffer, minizip answers the local extra field's length, or a negative error,
        // which counts as 0. For example, content at 130 with a 10-byte name and a 4-byte extra
        // gives 130 - (30 + 10 + 4) = 86. A content offset smaller than the header's size yields
        // 0.
        const int extra = unzGetLocalExtrafield(archive_, nullptr, 0);
        const uint64_t before = kLocalHeaderSize + nameBytes + static_cast<uint64_t>(std::max(extra, 0));
        const uint64_t content = ContentOffset();
        return content >= before ? content - before : 0;
    }

private:
    unzFile archive_;
    bool opened_;
};

}  // namespace

// Only content whose first four bytes are the local header signature matches, so an archive
// preceded by a program is not recognised here, though ZipReader itself can open one.
bool LooksLikeZip(const char* data, size_t size) {
    return size >= 4 && U32(reinterpret_cast<const unsigned char*>(data)) == kLocalHeaderSignature;
}

// A request is first clamped to what remains of the source. Requests of 64 KiB or more skip the
// cache. Smaller ones are served only when one window holds the whole request; otherwise a window
// is refilled.
size_t Stream::Read(void* buffer, size_t size) {
    const uint64_t total = source->Size();
    if (position >= total) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, total - position));
    if (size >= kCacheSize) {
        if (!source->ReadAt(position, buffer, size)) {
            failed = true;
            return 0;
        }
        position += size;
        return size;
    }
    const auto holds = [&](const Cached& c) {
        return position >= c.start && position + size <= c.start + c.bytes.size();
    };
    // The window used last is tried first, then the other; -1 means neither holds the request.
    int slot = holds(cached[lastUsed]) ? lastUsed : holds(cached[1 - lastUsed]) ? 1 - lastUsed : -1;
    if (slot < 0) {
        // The one used less recently is filled. Near the end it holds the source's last
        // bytes, so that the search for the end record, which reads backwards from the end,
        // is one read.
        slot = 1 - lastUsed;
        Cached& c = cached[slot];
        // A window starts at the read position, but never later than 64 KiB before the end. With
        // 100 KiB in total and a read at 90 KiB, the window is 36 to 100 KiB. Either way the
        // request, being under 64 KiB and clamped to the end, lies inside it.
        const uint64_t tail = total > kCacheSize ? total - kCacheSize : 0;
        c.start = std::min(position, tail);
        c.bytes.resize(static_cast<size_t>(std::min<uint64_t>(kCacheSize, total - c.start)));
        if (!source->ReadAt(c.start, c.bytes.data(), c.bytes.size())) {
            // The failed window is emptied so that no later read matches stale bytes.
            c.bytes.clear();
            failed = true;
            return 0;
        }
    }
    lastUsed = slot;
    const Cached& c = cached[slot];
    std::memcpy(buffer, c.bytes.data() + (position - c.start), size);
    position += size;
    return size;
}

ZipReader::ZipReader(const ByteSource& source) {
    stream_.source = &source;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = StreamError;
    functions.opaque = &stream_;
    // The path is ignored, because OpenStream answers the Stream; minizip finds the end record
    // through SeekStream and ReadStream.
    archive_ = unzOpen2_64("", &functions);
    if (archive_ == nullptr) return;
    unz_global_info64 global{};
    uint64_t directorySize = 0;
    // The end record's entry count, and the directory's start and size, are taken. A start plus
    // size that would overflow leaves the reader closed, as does any failure here.
    if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK ||
        unzGetCentralDirectory64(archive_, &nextEntry_, &directorySize) != UNZ_OK ||
        directorySize > UINT64_MAX - nextEntry_) {
        unzClose(archive_);
        archive_ = nullptr;
        return;
    }
    entriesClaimed_ = global.number_entry;
    directoryEnd_ = nextEntry_ + directorySize;
}

ZipReader::~ZipReader() {
    if (archive_ != nullptr) unzClose(archive_);
}

bool ZipReader::Next(ZipEntry& entry) {
    if (archive_ == nullptr || damaged_) return false;
    for (;;) {
        // An entry never reaches past directoryEnd_ (checked below), so nextEntry_ lands exactly
        // on it and this equality ends the walk. With 3 entries claimed and 2 seen, the archive is
        // damaged; with 70,000 seen and a wrapped count of 4,464, it is not.
        if (nextEntry_ == directoryEnd_) {
            // More entries than counted are read (a count without ZIP64 records wraps at
            // 65,536); fewer are damage.
            damaged_ = entriesSeen_ < entriesClaimed_;
            return false;
        }
        // minizip is pointed at the entry by its directory offset, with entriesSeen_ as its index,
        // rather than by stepping from the previous entry.
        unz64_file_pos at{nextEntry_, entriesSeen_};
        unz_file_info64 info{};
        // One byte over the 16-bit maximum lets a name of full length fit.
        nameBuffer_.resize(kLongestName + 1);
        if (unzGoToFilePos64(archive_, &at) != UNZ_OK ||
            unzGetCurrentFileInfo64(archive_, &info, nameBuffer_.data(), static_cast<uLong>(nameBuffer_.size()), nullptr,
                                    0, nullptr, 0) != UNZ_OK) {
            damaged_ = true;
            return false;
        }
        const uint64_t length = kCentralHeaderSize + info.size_filename + info.size_file_extra + info.size_file_comment;
        // For example, a 10-byte name with no extra field or comment is 56 bytes; if only 50 bytes
        // of the directory remain, the archive is damaged.
        if (length > directoryEnd_ - nextEntry_) {  // an entry across the directory's end
            damaged_ = true;
            return false;
        }
        nextEntry_ += length;
        ++entriesSeen_;
        // The raw byte length is kept for HeaderOffset, because the decoded name's length in
        // characters can differ from it.
        currentNameBytes_ = info.size_filename;
        const size_t nameLength = std::min<size_t>(info.size_filename, kLongestName);
        entry.name = DecodeName(nameBuffer_.data(), nameLength, (info.flag & kFlagUtf8Names) != 0);
        entry.usableName = UsableName(entry.name);
        entry.encrypted = (info.flag & kFlagEncrypted) != 0;
        entry.method = static_cast<uint16_t>(info.compression_method);
        entry.size = info.uncompressed_size;
        entry.packedSize = info.compressed_size;
        // A folder entry is still counted in entriesSeen_, but the loop goes on to the next entry.
        if (!IsFolder(entry)) return true;
    }
}

ZipProblem ZipReader::Readable(const ZipEntry& entry) const {
    // Checks run in order, so an encrypted entry is reported as Encrypted whatever its method or
    // name. Only method 0 (stored) and deflate are read.
    if (entry.encrypted) return ZipProblem::Encrypted;
    if (entry.method != 0 && entry.method != Z_DEFLATED) return ZipProblem::UnsupportedMethod;
    if (!entry.usableName) return ZipProblem::Damaged;
    return ZipProblem::None;
}

bool ZipReader::TakeStretch(uint64_t start, uint64_t end) {
    // taken_ holds disjoint half-open stretches keyed by start, so only the two neighbours can
    // overlap. With [100, 200) taken, [150, 250) is refused because the previous stretch ends at
    // 200 > 150, while [200, 300) is accepted.
    auto after = taken_.lower_bound(start);
    if (after != taken_.end() && after->first < end) return false;
    if (after != taken_.begin() && std::prev(after)->second > start) return false;
    taken_.emplace_hint(after, start, end);
    return true;
}

ZipProblem ZipReader::ReadStart(const ZipEntry& entry, size_t want, std::string& bytes) {
    bytes.clear();
    const ZipProblem problem = Readable(entry);
    if (problem != ZipProblem::None) return problem;
    OpenEntry open(archive_);
    if (!open.Opened()) return ZipProblem::Damaged;
    // Its local header and data, as far as the directory says, are this entry's alone (a
    // stored one is read in place by its size).
    const uint64_t content = open.ContentOffset();
    // A stored entry is read by its size, so the larger of its two sizes bounds the bytes it may
    // cover. The stretch claimed runs from its local header to the end of those bytes.
    const uint64_t length = entry.method == 0 ? std::max(entry.size, entry.packedSize) : entry.packedSize;
    const uint64_t total = stream_.source->Size();
    if (content > total || length > total - content) return ZipProblem::Damaged;
    if (!TakeStretch(open.HeaderOffset(currentNameBytes_), content + length)) return ZipProblem::Overlapping;
    bytes.resize(want);
    size_t got = 0;
    // Reading stops at want or at the content's end. The CRC is judged by Close only if the whole
    // content was read.
    while (got < want) {
        const int n = open.Read(bytes.data() + got, static_cast<unsigned>(want - got));
        if (n < 0) return ZipProblem::Damaged;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return open.Close() ? ZipProblem::None : ZipProblem::Damaged;
}

ZipProblem ZipReader::OpenContent(const ZipEntry& entry, std::unique_ptr<ByteSource>& content) {
    content.reset();
    const ZipProblem problem = Readable(entry);
    if (problem != ZipProblem::None) return problem;
    // The limit is checked against the directory's size before anything is allocated.
    if (entry.method == Z_DEFLATED && entry.size > kInflatedArchiveLimit) return ZipProblem::TooLarge;
    OpenEntry open(archive_);
    if (!open.Opened()) return ZipProblem::Damaged;
    if (entry.method == 0) {
        const uint64_t offset = open.ContentOffset();
        const uint64_t total = stream_.source->Size();
        if (offset > total || entry.size > total - offset) return ZipProblem::Damaged;
        // A stored entry becomes a view of the source at its content offset, with nothing read and
        // no CRC checked.
        content = std::make_unique<WindowSource>(*stream_.source, offset, entry.size);
        return ZipProblem::None;
    }
    std::string bytes(static_cast<size_t>(entry.size), '\0');
    size_t got = 0;
    for (;;) {
        char spare;
        const bool full = got == bytes.size();
        // Reads run in chunks of at most 1 MiB. Once the buffer holds the directory's size, a
        // one-byte read probes for more; any further byte means the content is larger than the
        // directory said.
        const int n = full ? open.Read(&spare, 1) : open.Read(bytes.data() + got, static_cast<unsigned>(std::min<size_t>(bytes.size() - got, 1u << 20)));
        if (n < 0) return ZipProblem::Damaged;
        if (n == 0) break;
        if (full) return ZipProblem::Damaged;  // more than the directory said
        got += static_cast<size_t>(n);
    }
    // A short content, or a CRC error reported at Close, is damage.
    if (got != bytes.size() || !open.Close()) return ZipProblem::Damaged;
    content = std::make_unique<MemorySource>(std::move(bytes));
    return ZipProblem::None;
}

}  // namespace zel::dov
