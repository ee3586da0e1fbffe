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
// An archive of exactly this many entries without ZIP64 records keeps the count in the
// 16-bit field, which minizip then reads as "perhaps more": its directory just ends.
constexpr uint64_t kCountOfUnknownEnd = 0xFFFF;

using Stream = ZipReader::Stream;

voidpf OpenStream(voidpf opaque, const void*, int) { return opaque; }
uLong ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(static_cast<Stream*>(stream)->Read(buffer, size));
}
uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T TellStream(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->position; }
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
int StreamError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed ? 1 : 0; }

uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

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
    if (name.size() > kLongestWindowsPath || name.find(L'\0') != std::wstring::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of(L"/\\", start), name.size());
        if (name.compare(start, end - start, L"..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// The current entry opened, read and closed again (a CRC error counts only once the
// whole content was read).
class OpenEntry {
public:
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

private:
    unzFile archive_;
    bool opened_;
};

}  // namespace

bool LooksLikeZip(const char* data, size_t size) {
    return size >= 4 && U32(reinterpret_cast<const unsigned char*>(data)) == kLocalHeaderSignature;
}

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
    if (position < cacheStart || position + size > cacheStart + cache.size()) {
        const size_t fill = static_cast<size_t>(std::min<uint64_t>(kCacheSize, total - position));
        cache.resize(fill);
        cacheStart = position;
        if (!source->ReadAt(position, cache.data(), fill)) {
            cache.clear();
            failed = true;
            return 0;
        }
    }
    std::memcpy(buffer, cache.data() + (position - cacheStart), size);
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
    archive_ = unzOpen2_64("", &functions);
}

ZipReader::~ZipReader() {
    if (archive_ != nullptr) unzClose(archive_);
}

bool ZipReader::Next(ZipEntry& entry) {
    if (archive_ == nullptr || damaged_) return false;
    for (;;) {
        const int step = started_ ? unzGoToNextFile(archive_) : unzGoToFirstFile(archive_);
        started_ = true;
        if (step == UNZ_END_OF_LIST_OF_FILE) return false;
        if (step != UNZ_OK) {
            unz_global_info64 global{};
            const bool countUnknown = unzGetGlobalInfo64(archive_, &global) == UNZ_OK &&
                                      global.number_entry == kCountOfUnknownEnd && entriesSeen_ == kCountOfUnknownEnd;
            damaged_ = !countUnknown;
            return false;
        }
        ++entriesSeen_;
        unz_file_info64 info{};
        nameBuffer_.resize(kLongestName + 1);
        if (unzGetCurrentFileInfo64(archive_, &info, nameBuffer_.data(), static_cast<uLong>(nameBuffer_.size()), nullptr,
                                    0, nullptr, 0) != UNZ_OK) {
            damaged_ = true;
            return false;
        }
        const size_t nameLength = std::min<size_t>(info.size_filename, kLongestName);
        entry.name = DecodeName(nameBuffer_.data(), nameLength, (info.flag & kFlagUtf8Names) != 0);
        entry.usableName = UsableName(entry.name);
        entry.encrypted = (info.flag & kFlagEncrypted) != 0;
        entry.method = static_cast<uint16_t>(info.compression_method);
        entry.size = info.uncompressed_size;
        const bool isFolder = !entry.name.empty() && entry.name.back() == L'/';
        if (!entry.name.empty() && !isFolder) return true;
    }
}

ZipProblem ZipReader::Readable(const ZipEntry& entry) const {
    if (entry.encrypted) return ZipProblem::Encrypted;
    if (entry.method != 0 && entry.method != Z_DEFLATED) return ZipProblem::UnsupportedMethod;
    if (!entry.usableName) return ZipProblem::Damaged;
    return ZipProblem::None;
}

ZipProblem ZipReader::ReadStart(const ZipEntry& entry, size_t want, std::string& bytes) {
    bytes.clear();
    const ZipProblem problem = Readable(entry);
    if (problem != ZipProblem::None) return problem;
    OpenEntry open(archive_);
    if (!open.Opened()) return ZipProblem::Damaged;
    bytes.resize(want);
    size_t got = 0;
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
    if (entry.method == Z_DEFLATED && entry.size > kInflatedArchiveLimit) return ZipProblem::TooLarge;
    OpenEntry open(archive_);
    if (!open.Opened()) return ZipProblem::Damaged;
    if (entry.method == 0) {
        const uint64_t offset = open.ContentOffset();
        const uint64_t total = stream_.source->Size();
        if (offset > total || entry.size > total - offset) return ZipProblem::Damaged;
        content = std::make_unique<WindowSource>(*stream_.source, offset, entry.size);
        return ZipProblem::None;
    }
    std::string bytes(static_cast<size_t>(entry.size), '\0');
    size_t got = 0;
    for (;;) {
        char spare;
        const bool full = got == bytes.size();
        const int n = full ? open.Read(&spare, 1) : open.Read(bytes.data() + got, static_cast<unsigned>(std::min<size_t>(bytes.size() - got, 1u << 20)));
        if (n < 0) return ZipProblem::Damaged;
        if (n == 0) break;
        if (full) return ZipProblem::Damaged;  // more than the directory said
        got += static_cast<size_t>(n);
    }
    if (got != bytes.size() || !open.Close()) return ZipProblem::Damaged;
    content = std::make_unique<MemorySource>(std::move(bytes));
    return ZipProblem::None;
}

}  // namespace zel::dov
