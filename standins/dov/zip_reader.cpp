#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zel::dov {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagUtf8Names = 0x800;
// A central directory larger than this is not read (a damaged or hostile archive).
constexpr uint32_t kDirectoryLimit = 64u << 20;

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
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

}  // namespace

bool LooksLikeZip(const char* data, size_t size) {
    return size >= 4 && U32(reinterpret_cast<const unsigned char*>(data)) == kLocalHeaderSignature;
}

bool ZipReader::ReadAt(uint64_t offset, void* buffer, DWORD size) const {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_, position, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    return ReadFile(file_, buffer, size, &got, nullptr) && got == size;
}

bool ZipReader::Open(HANDLE file, uint64_t fileSize) {
    file_ = file;
    fileSize_ = fileSize;
    members_.clear();
    if (fileSize < kEndRecordSize) return false;

    // The end record sits in the last 22 bytes plus a comment of up to 65535 bytes.
    const uint64_t tailSize = std::min<uint64_t>(fileSize, kEndRecordSize + 0xFFFF);
    std::vector<unsigned char> tail(static_cast<size_t>(tailSize));
    if (!ReadAt(fileSize - tailSize, tail.data(), static_cast<DWORD>(tailSize))) return false;
    const unsigned char* end = nullptr;
    for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
        if (U32(&tail[i]) == kEndSignature) {
            end = &tail[i];
            break;
        }
    }
    if (end == nullptr) return false;
    const uint16_t entries = U16(end + 10);
    const uint32_t directorySize = U32(end + 12);
    const uint32_t directoryOffset = U32(end + 16);
    if (static_cast<uint64_t>(directoryOffset) + directorySize > fileSize || directorySize > kDirectoryLimit) return false;

    std::vector<unsigned char> directory(directorySize);
    if (directorySize > 0 && !ReadAt(directoryOffset, directory.data(), directorySize)) return false;
    size_t at = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        if (at + kCentralHeaderSize > directory.size() || U32(&directory[at]) != kCentralHeaderSignature) return false;
        const unsigned char* header = &directory[at];
        const uint16_t flags = U16(header + 8);
        const uint16_t nameLength = U16(header + 28);
        const size_t recordSize = kCentralHeaderSize + nameLength + U16(header + 30) + U16(header + 32);
        if (at + recordSize > directory.size()) return false;
        ZipMember member;
        member.method = U16(header + 10);
        member.encrypted = (flags & kFlagEncrypted) != 0;
        member.compressedSize = U32(header + 20);
        member.localHeaderOffset = U32(header + 42);
        member.name = DecodeName(reinterpret_cast<const char*>(header + kCentralHeaderSize), nameLength,
                                 (flags & kFlagUtf8Names) != 0);
        const bool isFolder = !member.name.empty() && member.name.back() == L'/';
        if (!isFolder && !member.name.empty()) members_.push_back(std::move(member));
        at += recordSize;
    }
    return true;
}

bool ZipReader::ReadStart(const ZipMember& member, size_t want, std::string& bytes) const {
    bytes.clear();
    if (member.encrypted) return false;
    unsigned char local[kLocalHeaderSize];
    if (!ReadAt(member.localHeaderOffset, local, sizeof local) || U32(local) != kLocalHeaderSignature) return false;
    const uint64_t dataOffset = static_cast<uint64_t>(member.localHeaderOffset) + kLocalHeaderSize + U16(local + 26) +
                                U16(local + 28);
    if (dataOffset + member.compressedSize > fileSize_) return false;

    if (member.method == 0) {
        const DWORD take = static_cast<DWORD>(std::min<uint64_t>(want, member.compressedSize));
        bytes.resize(take);
        return take == 0 || ReadAt(dataOffset, bytes.data(), take);
    }
    if (member.method != Z_DEFLATED) return false;

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    bytes.resize(want);
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(want);
    unsigned char input[4096];
    uint64_t offset = dataOffset;
    uint64_t left = member.compressedSize;
    int status = Z_OK;
    while (stream.avail_out > 0 && status == Z_OK) {
        if (stream.avail_in == 0) {
            if (left == 0) break;
            const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(sizeof input, left));
            if (!ReadAt(offset, input, chunk)) break;
            offset += chunk;
            left -= chunk;
            stream.next_in = input;
            stream.avail_in = chunk;
        }
        status = inflate(&stream, Z_NO_FLUSH);
    }
    const bool ok = status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
    bytes.resize(want - stream.avail_out);
    inflateEnd(&stream);
    return ok;
}

}  // namespace zel::dov
