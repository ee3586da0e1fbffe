/*
 * Finds the temporary folder, creates a uniquely named empty file in it, and converts a name to
 * the thread's ANSI code page, refusing a name that has no exact form there.
 */
#include "callback/restore_list.h"

#include <windows.h>

namespace zel {

std::wstring GetTempDirectory() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    // A length above MAX_PATH is the size the path would need, so the buffer holds no path; a
    // successful length excludes the terminator.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return std::wstring(path, length);
}

std::wstring MakeTempFileName(const std::wstring& directory) {
    const std::wstring folder = directory.empty() ? GetTempDirectory() : directory;
    wchar_t path[MAX_PATH];
    // With 0 as the unique number the system picks the name and creates the file; the buffer must
    // hold MAX_PATH characters.
    if (folder.empty() || GetTempFileNameW(folder.c_str(), L"", 0, path) == 0) return std::wstring();
    return path;
}

bool ToRestoreListText(const std::wstring& name, std::string* text) {
    text->clear();
    // An empty name converts to empty text without asking the system.
    if (name.empty()) return true;
    const int length = static_cast<int>(name.size());
    // Single-byte and double-byte code pages: no best-fit look-alikes, and any character
    // without a mapping is reported. UTF-8 code pages reject those flags; there only
    // unpaired surrogates have no form.
    BOOL usedDefault = FALSE;
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL* reportDefault = &usedDefault;
    int size = WideCharToMultiByte(CP_THREAD_ACP, flags, name.data(), length, nullptr, 0, nullptr, reportDefault);
    if (size == 0 && (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
        flags = WC_ERR_INVALID_CHARS;
        reportDefault = nullptr;
        size = WideCharToMultiByte(CP_THREAD_ACP, flags, name.data(), length, nullptr, 0, nullptr, nullptr);
    }
    if (size <= 0 || usedDefault) return false;
    std::string converted(static_cast<size_t>(size), '\0');
    // The second call repeats the flags that sized it; the explicit length leaves no terminator,
    // so size counts only the converted bytes.
    if (WideCharToMultiByte(CP_THREAD_ACP, flags, name.data(), length, &converted[0], size, nullptr, reportDefault) !=
            size ||
        usedDefault) {
        return false;
    }
    *text = std::move(converted);
    return true;
}

}  // namespace zel
