/*
 * Implements the path text rules: both '\' and '/' count as separators, comparisons go through
 * StrCmpIW, and name keys are folded for A to Z only.
 */
#include "callback/threat_path_text.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>

namespace zel {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t AsciiLowerChar(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool HasColonInLastComponent(const wchar_t* name) {
    if (name == nullptr || *name == L'\0') return false;
    const wchar_t* last = nullptr;
    for (const wchar_t* p = name; *p; ++p) {
        if (IsSeparator(*p)) last = p;
    }
    // "C:\dir\file.txt:s" gives true; "C:file" has no separator and gives false.
    return last != nullptr && wcschr(last + 1, L':') != nullptr;
}

std::wstring NormalizeContainerPath(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        // "a.zip\<b.txt>\c" becomes "a.zip<b.txt>c": the '\' before '<' is skipped here and the
        // one after '>' on the next line.
        if (IsSeparator(c) && i + 1 < path.size() && path[i + 1] == L'<') continue;
        if (IsSeparator(c) && i > 0 && path[i - 1] == L'>') continue;
        out += c;
    }
    return out;
}

bool NoCaseEqual(const std::wstring& a, const std::wstring& b) { return StrCmpIW(a.c_str(), b.c_str()) == 0; }

bool NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return StrCmpIW(a.c_str(), b.c_str()) < 0;
}

std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text) c = AsciiLowerChar(c);
    return text;
}

}  // namespace zel
