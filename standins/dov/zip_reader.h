// Reads a ZIP archive far enough to scan it, through zlib's minizip: the central
// directory entry by entry (ZIP64 included), and a member's first bytes or its whole
// content (stored or deflated). It decrypts nothing. The archive is where its end record
// says, whatever comes before it (a self-extracting program). No member's bytes are read
// twice: an entry whose header or data overlaps those of an entry read before is not read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "byte_source.h"

namespace zel::dov {

// Why a member (or the archive) could not be read.
// Overlapping: the entry's bytes are also another entry's (many entries at one header, as
// a ZIP bomb has them).
enum class ZipProblem { None, Encrypted, UnsupportedMethod, Damaged, TooLarge, Overlapping };

struct ZipEntry {
    std::wstring name;      // as stored, '/' between folders
    bool usableName = true; // false: a NUL, a ".." part, or longer than a Windows path holds
    bool encrypted = false;
    uint16_t method = 0;
    uint64_t size = 0;      // uncompressed, as the directory says
    uint64_t packedSize = 0;  // as stored, as the directory says
};

// True when the content begins as a ZIP archive does.
bool LooksLikeZip(const char* data, size_t size);

class ZipReader {
public:
    // An inflated member taken whole as an archive of its own is held in memory up to this.
    static constexpr uint64_t kInflatedArchiveLimit = 16u << 20;

    // Reads the directory's end; Opened() is false when the source has no readable one
    // (nor is it a ZIP then).
    explicit ZipReader(const ByteSource& source);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool Opened() const { return archive_ != nullptr; }
    // The next entry that is not a folder (a name that is empty, "/" or ends in '/', and
    // no data); false at the directory's end, and when an entry of it cannot be read
    // (Damaged() then says so). The directory is walked by its offset and size: every entry
    // it holds is given, however many the end record counts; fewer entries than it counts
    // make the archive damaged.
    [[nodiscard]] bool Next(ZipEntry& entry);
    bool Damaged() const { return damaged_; }

    // Up to want bytes from the start of the entry Next gave last; Overlapping, and nothing
    // read, when its local header or data overlap those of an entry read before.
    [[nodiscard]] ZipProblem ReadStart(const ZipEntry& entry, size_t want, std::string& bytes);
    // That entry's content whole, to be read as an archive, after its start: a stored one
    // in place, a deflated one inflated into memory (TooLarge past kInflatedArchiveLimit).
    [[nodiscard]] ZipProblem OpenContent(const ZipEntry& entry, std::unique_ptr<ByteSource>& content);

    // minizip's reads, served from two stretches of the source cached: the walk reads the
    // directory and the entries' headers by turns.
    struct Stream {
        struct Cached {
            uint64_t start = 0;
            std::string bytes;
        };
        const ByteSource* source = nullptr;
        uint64_t position = 0;
        Cached cached[2];
        int lastUsed = 0;
        bool failed = false;
        size_t Read(void* buffer, size_t size);
    };

private:
    ZipProblem Readable(const ZipEntry& entry) const;
    // Takes the file's stretch [start, end) as read; false when it overlaps one taken before.
    bool TakeStretch(uint64_t start, uint64_t end);

    Stream stream_;
    void* archive_ = nullptr;  // minizip's unzFile
    uint64_t entriesClaimed_ = 0;  // the end record's count
    uint64_t entriesSeen_ = 0;
    uint64_t nextEntry_ = 0;       // where the next entry begins in the directory
    uint64_t directoryEnd_ = 0;
    uint64_t currentNameBytes_ = 0;  // the length of the name of the entry Next gave last
    bool damaged_ = false;
    std::map<uint64_t, uint64_t> taken_;  // the stretches of entries read: start to end
    std::string nameBuffer_;
};

}  // namespace zel::dov
