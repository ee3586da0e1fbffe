/*
 * Builds a run's ScanOptions from a key lookup and decides for each file whether the filters leave
 * it out. Read takes each flag from the lookup or its default, then loads the trusted extension
 * and path lists only when their filter is on. Skips applies the size limit, then the extension
 * rules, then the trusted-path test; any one of them is enough to skip the file.
 */
#include "scan_options.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "item_list.h"
#include "engine/dov_components.h"
#include "text.h"

namespace zel::dov {
namespace {

// An absent key gives the fallback. Present text counts as set only when it parses in base 10 as
// 1, so "1" and "01" set the flag, while "true", "2" or unparsable text clear it even when the
// fallback is true.
bool ReadFlag(const OptionLookup& lookup, const wchar_t* key, bool fallback) {
    const std::optional<std::wstring> text = lookup(key);
    if (!text) return fallback;
    return std::wcstol(text->c_str(), nullptr, 10) == 1;
}

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Lower-cased text after the last dot, or empty when there is no dot or the dot lies in a folder
// name. For "C:\a.b\file" the dot at 4 comes before the separator at 6, so the result is empty.
// "x.tar.GZ" gives "gz", and a trailing dot gives empty.
std::wstring ExtensionOf(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    const size_t separator = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator)) return {};
    return Lower(path.substr(dot + 1));
}

// Strips a leading "*." and then a leading ".", then lower-cases, so "*.EXE", ".exe" and "exe" all
// become "exe".
std::wstring NormalizedExtension(std::wstring text) {
    if (text.rfind(L"*.", 0) == 0) text.erase(0, 2);
    if (!text.empty() && text[0] == L'.') text.erase(0, 1);
    return Lower(text);
}

// Compared exactly with the lower-cased extension, so a file without an extension never matches
// and is skipped when only programs and documents are scanned.
const wchar_t* const kProgramAndDocumentExtensions[] = {
    L"exe", L"dll", L"sys", L"com", L"scr", L"cpl", L"ocx", L"drv", L"bat", L"cmd", L"vbs", L"vbe", L"js",
    L"jse", L"wsf", L"ps1", L"msi", L"lnk", L"hta", L"doc", L"docx", L"docm", L"xls", L"xlsx", L"xlsm", L"ppt",
    L"pptx", L"pptm", L"rtf", L"pdf", L"htm", L"html", L"zip", L"rar", L"7z", L"cab", L"jar"};

}  // namespace

ScanOptions ScanOptions::Read(const OptionLookup& lookup) {
    ScanOptions options;
    options.archives = ReadFlag(lookup, Dov::kOptionArchive, true);
    options.autoClean = ReadFlag(lookup, Dov::kOptionAutoClean, true);
    options.quarantine = ReadFlag(lookup, Dov::kOptionQuarantineBeforeClean, false);
    options.onlyProgramsAndDocuments = ReadFlag(lookup, Dov::kOptionOnlyProgramsAndDocuments, false);
    options.deleteWhenCleanFails = ReadFlag(lookup, Dov::kOptionDeleteWhenCleanFails, false);
    options.sizeFilter = ReadFlag(lookup, Dov::kOptionSizeFilter, false);
    // An unparsable size reads as 0, which Skips treats as no limit.
    if (const std::optional<std::wstring> size = lookup(Dov::kOptionSkipFileSize)) {
        options.skipFileSize = std::wcstoull(size->c_str(), nullptr, 10);
    }
    options.extensionFilter = ReadFlag(lookup, Dov::kOptionExtensionFilter, false);
    options.pathFilter = ReadFlag(lookup, Dov::kOptionPathFilter, false);
    // A list that cannot be read trusts nothing: the files are scanned.
    std::vector<std::wstring> extensions;
    // Each loaded item is normalised so it matches ExtensionOf's lower-case form without dots.
    if (options.extensionFilter && LoadItemList(ItemListKind::Extensions, &extensions)) {
        for (const std::wstring& item : extensions) options.trustedExtensions.push_back(NormalizedExtension(item));
    }
    // Paths are kept as loaded and compared later by IsSameOrBelow.
    if (options.pathFilter) LoadItemList(ItemListKind::Paths, &options.trustedPaths);
    return options;
}

// With sizeFilter on and skipFileSize 1000, a 1001-byte file is skipped and a 1000-byte file is
// not. A trusted extension skips a file even when the file-type option would keep it. A file that
// passes both rules still faces the trusted-path test.
bool ScanOptions::Skips(const std::wstring& path, uint64_t size) const {
    if (sizeFilter && skipFileSize != 0 && size > skipFileSize) return true;
    if (extensionFilter || onlyProgramsAndDocuments) {
        const std::wstring extension = ExtensionOf(path);
        if (extensionFilter &&
            std::find(trustedExtensions.begin(), trustedExtensions.end(), extension) != trustedExtensions.end()) {
            return true;
        }
        if (onlyProgramsAndDocuments &&
            std::none_of(std::begin(kProgramAndDocumentExtensions), std::end(kProgramAndDocumentExtensions),
                         [&](const wchar_t* known) { return extension == known; })) {
            return true;
        }
    }
    return SkipsFolder(path);
}

// Skips uses this for single files too, so any file at or below a trusted path is skipped.
bool ScanOptions::SkipsFolder(const std::wstring& path) const {
    if (!pathFilter) return false;
    return std::any_of(trustedPaths.begin(), trustedPaths.end(),
                       [&](const std::wstring& trusted) { return IsSameOrBelow(path, trusted); });
}

}  // namespace zel::dov
