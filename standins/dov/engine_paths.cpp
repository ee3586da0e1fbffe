/*
 * Finds the engine's data folder and creates folders, and reads, writes, copies and compares files
 * there. A small file is replaced by writing a flushed temporary beside it and moving that over
 * the old file in one step. A read either returns a file's whole content or fails with nothing. An
 * injected failure can stop a read halfway to test that rule. Large files are copied and compared
 * in bounded chunks at explicit offsets.
 */
#include "engine_paths.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "failure_injection.h"

namespace zel::dov {

std::wstring DataDirectory() {
    std::wstring dir;
    const DWORD needed = GetEnvironmentVariableW(L"DOV_DATA_DIR", nullptr, 0);
    // The first call's count includes the terminator, so more than 1 means the variable holds at
    // least one character.
    if (needed > 1) {
        std::vector<wchar_t> buffer(needed);
        const DWORD n = GetEnvironmentVariableW(L"DOV_DATA_DIR", buffer.data(), needed);
        // A length not below the buffer means the variable grew between the two calls, and the
        // value is not used.
        if (n > 0 && n < needed) dir.assign(buffer.data(), n);
    }
    if (dir.empty()) {
        std::wstring self;
        // When the variable is unset or empty, the folder is "DovData" beside this module.
        if (GetModuleFilePath(SelfModule(), self) == 0) dir = DirectoryOf(self) + L"\\DovData";
    }
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    EnsureDirectory(dir);
    return dir;
}

std::wstring DataFile(const wchar_t* name) { return DataDirectory() + L"\\" + name; }

std::wstring QuarantineDirectory() {
    std::wstring dir = DataDirectory() + L"\\Quarantine";
    EnsureDirectory(dir);
    return dir;
}

bool EnsureDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // An existing path counts only if it is a folder; a file of that name gives false.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = path.find_last_of(L"\\/");
    // A cut at index 2 or below would be a drive root. For "C:\a\b" the cut is 4, so it recurses
    // on "C:\a"; there the cut is 2 and recursion stops.
    if (cut != std::wstring::npos && cut > 2) EnsureDirectory(path.substr(0, cut));
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring TemporaryNameBeside(const std::wstring& path) {
    // The process id and thread id keep threads from sharing a temporary name, for example
    // "config.json.1234-5678.new".
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) + L".new";
}

std::wstring WriteBeside(const std::wstring& path, const std::function<bool(HANDLE file)>& write) {
    const std::wstring temporary = TemporaryNameBeside(path);
    UniqueFileHandle file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::wstring();
    if (write(file.get()) && FlushFileBuffers(file.get())) return temporary;
    // The handle is closed before the delete so the delete can remove the file.
    file.reset();
    DeleteFileW(temporary.c_str());
    return std::wstring();
}

bool ReplaceFileContent(const std::wstring& path, const std::string& bytes) {
    const std::wstring temporary =
        WriteBeside(path, [&](HANDLE file) { return WriteAll(file, bytes.data(), bytes.size()); });
    if (temporary.empty()) return false;
    // The move replaces the old file in one step, and write-through makes it durable before
    // returning.
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temporary.c_str());
    return false;
}

bool ReadFileContent(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // An injected failure lets the first half of the file be read, then fails the read.
    const HRESULT injected = InjectedFailure(kDataFileComponent, kDataFileReadSlot);
    uint64_t failAt = UINT64_MAX;
    if (injected != 0) {
        LARGE_INTEGER size{};
        // The read fails after half the file, for example after 5 bytes of 10. If the size cannot
        // be read, it fails at once.
        failAt = GetFileSizeEx(file.get(), &size) ? static_cast<uint64_t>(size.QuadPart) / 2 : 0;
    }
    char buffer[65536];
    for (;;) {
        DWORD want = sizeof buffer;
        if (failAt != UINT64_MAX) {
            if (bytes.size() >= failAt) {
                // A Win32-facility HRESULT gives its own code to GetLastError; any other code
                // becomes ERROR_READ_FAULT.
                SetLastError(HRESULT_FACILITY(injected) == FACILITY_WIN32 ? HRESULT_CODE(injected) : ERROR_READ_FAULT);
                break;
            }
            // The read size is capped so the injected failure falls exactly at failAt.
            want = static_cast<DWORD>(std::min<uint64_t>(want, failAt - bytes.size()));
        }
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, want, &got, nullptr)) break;
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) return true;
        bytes.append(buffer, got);
    }
    // Part of a file is no file: a caller that took it for the whole would act on it.
    const DWORD error = GetLastError();
    bytes.clear();
    // The error is saved before the clear and restored after it, so callers still see why the read
    // failed.
    SetLastError(error);
    return false;
}

bool ReadFileContentOrNothing(const std::wstring& path, std::string& bytes) {
    if (ReadFileContent(path, bytes)) return true;
    const DWORD error = GetLastError();
    // A missing file or path yields true with no bytes; any other failure stays false.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        // Writes go in chunks of at most 1 GiB so each count fits a DWORD, and a short write
        // counts as failure.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
        data += chunk;
        size -= chunk;
    }
    return true;
}

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size, DWORD* got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    *got = 0;
    // The offset travels in the OVERLAPPED structure. A read at or past the end reports
    // ERROR_HANDLE_EOF, which counts as success with got = 0.
    if (ReadFile(file, buffer, size, got, &at)) return true;
    return GetLastError() == ERROR_HANDLE_EOF;
}

namespace {
constexpr DWORD kCopyChunk = 1u << 20;
}  // namespace

bool CopyRest(HANDLE source, uint64_t offset, HANDLE destination) {
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        DWORD got = 0;
        // The source is read by offset, so its file position does not matter, while the
        // destination is written at its own position.
        if (!ReadAt(source, offset, buffer.data(), kCopyChunk, &got)) return false;
        if (got == 0) return true;
        if (!WriteAll(destination, buffer.data(), got)) return false;
        offset += got;
    }
}

bool SameContent(const std::wstring& a, const std::wstring& b) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueFileHandle first(CreateFileW(a.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    UniqueFileHandle second(CreateFileW(b.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER firstSize{};
    LARGE_INTEGER secondSize{};
    if (!first || !second || !GetFileSizeEx(first.get(), &firstSize) || !GetFileSizeEx(second.get(), &secondSize) ||
        firstSize.QuadPart != secondSize.QuadPart) {
        return false;
    }
    std::vector<char> left(kCopyChunk);
    std::vector<char> right(kCopyChunk);
    for (uint64_t offset = 0;;) {
        DWORD leftGot = 0;
        DWORD rightGot = 0;
        if (!ReadAt(first.get(), offset, left.data(), kCopyChunk, &leftGot) ||
            !ReadAt(second.get(), offset, right.data(), kCopyChunk, &rightGot) || leftGot != rightGot) {
            return false;
        }
        if (leftGot == 0) return true;
        if (std::memcmp(left.data(), right.data(), leftGot) != 0) return false;
        offset += leftGot;
    }
}

}  // namespace zel::dov
