/*
 * Builds the files that engine tests scan: a temporary folder tree named per process and test,
 * removed on construction and on destruction, plus ZIP archives assembled byte by byte, using zlib
 * for deflate and CRC. MakeZip writes each entry's local header and data, collects the matching
 * central-directory entries separately, then appends the directory and an end record. WithZip64End
 * rewrites that end record into a ZIP64 end record, a locator and a classic record of maximum
 * values, relying on MakeZip's fixed 22-byte end record. The file helpers read with full sharing
 * and delete recursively.
 */
#include "support/engine_kit/test_tree.h"

#include <windows.h>
#include <zlib.h>

#include <cstdint>

#include "base/win_handles.h"

namespace zel::engine_kit {
namespace {

// ZIP fields are little-endian, so the low byte is written first.
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
// Reads four little-endian bytes starting at 'at'; the caller keeps at+3 inside the string.
uint32_t Get32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

std::string Deflate(const std::string& content) {
    z_stream stream{};
    // Negative window bits give raw deflate data without the zlib header and checksum, which is
    // the form a ZIP entry holds.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that one Z_FINISH call can hold all the output; the string
    // is then cut to total_out.
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void CreateFolders(const std::wstring& path) {
    // The search starts at index 3 to step over a drive root such as C:\, so each parent is
    // created top-down; when CreateDirectoryW fails on a folder that already exists, the failure
    // is ignored.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries) {
    std::string archive;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                   static_cast<uInt>(entry.content.size()));
        // otherMethod wins over deflate, and the content is then written unchanged under that
        // method number. For example, otherMethod 12 gives method 12 with the raw bytes, while
        // deflate true with otherMethod 0 gives method 8.
        const bool deflate = entry.deflate && entry.otherMethod == 0;
        const std::string data = deflate ? Deflate(entry.content) : entry.content;
        const uint16_t method = entry.otherMethod != 0 ? entry.otherMethod : deflate ? 8 : 0;
        // Bit 0 is the encryption flag; only the flag is set, and the data is not encrypted.
        const uint16_t flags = static_cast<uint16_t>(0x800 | (entry.encrypted ? 0x1 : 0));  // UTF-8 names
        // This is captured before the header is written, so the directory entry points at the
        // start of this header.
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        Put32(archive, 0x04034b50);
        Put16(archive, 20);
        Put16(archive, flags);
        Put16(archive, method);
        Put32(archive, 0);  // time, date
        Put32(archive, crc);
        // The compressed size is that of the written data and the uncompressed size that of the
        // original content; the CRC is always taken over the original.
        Put32(archive, static_cast<uint32_t>(data.size()));
        Put32(archive, static_cast<uint32_t>(entry.content.size()));
        Put16(archive, static_cast<uint16_t>(entry.name.size()));
        // There is no extra field, so the name is followed directly by the data.
        Put16(archive, 0);
        archive += entry.name;
        archive += data;

        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, flags);
        Put16(directory, method);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, static_cast<uint32_t>(data.size()));
        Put32(directory, static_cast<uint32_t>(entry.content.size()));
        Put16(directory, static_cast<uint16_t>(entry.name.size()));
        // The extra length, comment length, disk start, internal attributes and external
        // attributes are all 0, followed by the local header's offset.
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, offset);
        directory += entry.name;
    }
    // With one stored entry named "a" holding "x", the local part is 30+1+1 = 32 bytes, so the
    // directory starts at 32 and is 46+1 = 47 bytes long.
    const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, static_cast<uint16_t>(entries.size()));
    Put16(archive, static_cast<uint16_t>(entries.size()));
    Put32(archive, static_cast<uint32_t>(directory.size()));
    Put32(archive, directoryOffset);
    // There is no archive comment, so the end record is always exactly 22 bytes, which
    // WithZip64End depends on.
    Put16(archive, 0);
    return archive;
}

std::string WithZip64End(const std::string& zip, uint64_t entries, bool locatorAtItself) {
    // The directory size and offset sit at bytes 12 and 16 of the 22-byte end record; in the
    // one-entry example above they read 47 and 32.
    const size_t end = zip.size() - 22;  // MakeZip leaves no comment
    const uint32_t directorySize = Get32(zip, end + 12);
    const uint32_t directoryOffset = Get32(zip, end + 16);
    std::string out = zip.substr(0, end);
    // The ZIP64 record starts where the classic end record was cut off.
    const uint64_t record = out.size();
    Put32(out, 0x06064b50);
    // 44 is the record's 56 bytes minus the 4-byte signature and this 8-byte field.
    Put64(out, 44);  // the record's size after this field
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries);
    Put64(out, entries);
    Put64(out, directorySize);
    Put64(out, directoryOffset);
    const uint64_t locator = out.size();
    Put32(out, 0x07064b50);
    Put32(out, 0);
    // Normally the locator holds the ZIP64 record's offset; with locatorAtItself it holds its own
    // offset instead.
    Put64(out, locatorAtItself ? locator : record);
    Put32(out, 1);
    Put32(out, 0x06054b50);
    Put32(out, 0);
    // The classic record keeps its layout but fills its count, size and offset fields with their
    // maximum values, which direct a reader to the ZIP64 record.
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put32(out, 0xFFFFFFFF);
    Put32(out, 0xFFFFFFFF);
    Put16(out, 0);
    return out;
}

TestTree::TestTree(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps parallel test runs apart, and the name keeps the trees of one run
    // apart.
    root_ = std::wstring(temp) + L"doveng-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    // Removing first clears what an earlier run with the same process id and name left behind.
    RemoveTree(root_);
    CreateFolders(root_);
}

TestTree::~TestTree() { RemoveTree(root_); }

std::wstring TestTree::Path(const std::wstring& relative) const { return root_ + L"\\" + relative; }

std::wstring TestTree::Folder(const std::wstring& relative) const {
    const std::wstring path = Path(relative);
    CreateFolders(path);
    return path;
}

std::wstring TestTree::Write(const std::wstring& relative, const std::string& content) const {
    const std::wstring path = Path(relative);
    const size_t cut = path.find_last_of(L'\\');
    // Creates the folders up to the last backslash; CREATE_ALWAYS then replaces any existing file.
    CreateFolders(path.substr(0, cut));
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    return path;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::wstring& path) {
    std::string content;
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    // A missing or unreadable file gives an empty string, the same result as an empty file.
    if (!file) return content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    return content;
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(child);
            } else {
                // Clears read-only and similar attributes so that DeleteFileW is not refused.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &data));
    }
    // Runs after the children are gone; for a path that does not exist, both the find and this
    // call fail without effect.
    RemoveDirectoryW(path.c_str());
}

}  // namespace zel::engine_kit
