/*
 * Converts text between UTF-16 and UTF-8, compares file names the way Windows does, tests whether
 * one path lies below another, copies text into COM task memory and formats the local time.
 */
#include "text.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>

namespace zel::dov {

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call sizes the result and the second fills it. Empty input returns early, since a
    // zero length makes the conversion call fail.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsSameOrBelow(const std::wstring& path, const std::wstring& prefix) {
    std::wstring base = prefix;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    // A prefix "C:\Data\" is trimmed to "C:\Data". Then "C:\Data" and "C:\Data\x" match, but
    // "C:\Database" does not, because the next character is no separator. A prefix made only of
    // separators trims to empty and matches nothing.
    if (base.empty() || path.size() < base.size()) return false;
    if (!SameName(path.substr(0, base.size()), base)) return false;
    return path.size() == base.size() || path[base.size()] == L'\\' || path[base.size()] == L'/';
}

wchar_t* CoTaskCopy(const std::wstring& text) {
    // The byte count includes the terminating null, and the caller frees the copy with
    // CoTaskMemFree.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

std::string LocalTimeText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    // Fixed-width fields always give 19 characters, well inside the 32-byte buffer.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

}  // namespace zel::dov
