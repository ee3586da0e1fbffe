// Reads the members of a ZIP archive far enough to scan them: the central directory,
// and the first bytes of a member (stored or deflated).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::dov {

struct ZipMember {
    std::wstring name;  // as stored, '/' between folders
    uint16_t method = 0;
    bool encrypted = false;
    uint32_t compressedSize = 0;
    uint32_t localHeaderOffset = 0;
};

// True when the content begins as a ZIP archive does.
bool LooksLikeZip(const char* data, size_t size);

class ZipReader {
public:
    // Reads the central directory of the open file; false when it is not a readable
    // archive. Folder entries are left out.
    bool Open(HANDLE file, uint64_t fileSize);
    const std::vector<ZipMember>& Members() const { return members_; }
    // Up to want bytes from the start of the member's content.
    bool ReadStart(const ZipMember& member, size_t want, std::string& bytes) const;

private:
    bool ReadAt(uint64_t offset, void* buffer, DWORD size) const;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t fileSize_ = 0;
    std::vector<ZipMember> members_;
};

}  // namespace zel::dov
