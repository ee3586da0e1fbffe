/*
 * Locates and loads a named library, and keeps a registry record of where it was found. The
 * constructor reads the record's key path from the product configuration. ReadRegisteredPath and
 * RecordPath read and write that key's default value, and FindInModuleDirectory checks this
 * module's own folder. LocateAndLoadLibrary tries these places in the order preferRegistered sets
 * and ends with the system's search.
 */
#include "host/library_locator.h"

#include <io.h>

#include <cwchar>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "host/zelcomm_config.h"

namespace zel {

namespace {

constexpr HRESULT kNotFound = -1;
constexpr int kReadPermission = 4;

bool IsReadableFile(const wchar_t* path) { return _waccess(path, kReadPermission) == 0; }

// The system's search without the current directory or PATH. A system without that
// search order refuses its flag; the system folder is then named in full instead, never
// the bare name.
HMODULE LoadFromDefaultDirectories(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Only ERROR_INVALID_PARAMETER, the answer of a system without that flag, leads to the
    // fallback; any other failure answers null.
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    wchar_t folder[kLibraryPathChars] = {};
    const UINT length = GetSystemDirectoryW(folder, kLibraryPathChars);
    // Zero is a failure, and a length at or above the buffer size is the size needed rather than a
    // copied path.
    if (length == 0 || length >= kLibraryPathChars) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

LibraryLocator::LibraryLocator(const wchar_t* name) : name_(name) {
    wchar_t keyPath[kLibraryPathChars] = {};
    // On any non-zero answer keyPath_ stays empty, and every registry method then answers
    // kNoLibraryPathRecord.
    if (ReadProductInfoValue(name, keyPath, kLibraryPathChars, nullptr) == 0) keyPath_ = keyPath;
}

HRESULT LibraryLocator::ReadRegisteredPath(wchar_t* buffer, DWORD size) const {
    if (keyPath_.empty()) return kNoLibraryPathRecord;
    UniqueHKey key;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ, key.put());
    if (opened != ERROR_SUCCESS) return opened;
    // The registry call counts bytes both ways: 260 characters go in as 520 bytes, and on return
    // the count is the bytes written.
    DWORD bytes = size * sizeof(wchar_t);
    const LONG read = RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    if (read != ERROR_SUCCESS) return read;
    // The record holds the characters without their terminator, as RecordPath writes it:
    // a shorter value is terminated here, one that fills the buffer without it names nothing.
    const size_t chars = bytes / sizeof(wchar_t);
    if (chars < size) {
        buffer[chars] = L'\0';
    } else if (std::wmemchr(buffer, L'\0', chars) == nullptr) {
        return ERROR_MORE_DATA;
    }
    // A recorded path to a file that is gone or unreadable answers -1, so the caller moves on to
    // the next place.
    return IsReadableFile(buffer) ? 0 : kNotFound;
}

HRESULT LibraryLocator::RecordPath(const wchar_t* path) const {
    if (keyPath_.empty()) return kNoLibraryPathRecord;
    UniqueHKey key;
    DWORD disposition = 0;
    const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, key.put(), &disposition);
    if (created != ERROR_SUCCESS) return created;
    if (disposition == REG_OPENED_EXISTING_KEY) {
        wchar_t recorded[kLibraryPathChars] = {};
        // One character is held back, so the zeroed buffer stays terminated for _wcsicmp even when
        // the value fills the rest.
        DWORD bytes = sizeof(recorded) - sizeof(wchar_t);
        const LONG read =
            RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(recorded), &bytes);
        if (read == ERROR_SUCCESS && _wcsicmp(recorded, path) == 0) return 0;
    }
    // The byte count leaves out the terminator, the form ReadRegisteredPath expects.
    const DWORD bytes = static_cast<DWORD>(std::wcslen(path) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), bytes);
}

HRESULT LibraryLocator::FindInModuleDirectory(wchar_t* buffer, DWORD size) const {
    wchar_t path[kLibraryPathChars] = {};
    if (GetModuleFileNameW(SelfModule(), path, kLibraryPathChars - 1) == 0) return kNotFound;
    wchar_t* lastSlash = std::wcsrchr(path, L'\\');
    if (lastSlash == nullptr) return kNotFound;
    std::wstring candidate(path, lastSlash + 1);
    candidate += name_;
    if (!IsReadableFile(candidate.c_str())) return kNotFound;
    // The file check comes first, so a path too long for the caller's buffer answers -1 just like
    // an absent file.
    if (candidate.size() + 1 > size) return kNotFound;
    candidate.copy(buffer, candidate.size());
    buffer[candidate.size()] = L'\0';
    return 0;
}

HMODULE LocateAndLoadLibrary(const wchar_t* name, bool preferRegistered) {
    if (name == nullptr) return nullptr;
    const LibraryLocator locator(name);
    wchar_t path[kLibraryPathChars] = {};
    if (preferRegistered && locator.ReadRegisteredPath(path, kLibraryPathChars) == 0) {
        if (HMODULE module = LoadLibraryW(path)) return module;
    }
    if (locator.FindInModuleDirectory(path, kLibraryPathChars) == 0) {
        if (HMODULE module = LoadLibraryW(path)) {
            // The path is recorded only after the load succeeds, and a failure to record does not
            // change the answer.
            if (preferRegistered) locator.RecordPath(path);
            return module;
        }
    }
    if (!preferRegistered && locator.ReadRegisteredPath(path, kLibraryPathChars) == 0) {
        if (HMODULE module = LoadLibraryW(path)) return module;
    }
    // Never the current directory or PATH: a DLL planted there must not load.
    return LoadFromDefaultDirectories(name);
}

}  // namespace zel
