// The options one run of a task works with, read when the run starts and again when
// the task manager's options change. A flag is set when its text reads as the number 1.
//
// Defaults when no option, task-manager option or configuration value names them:
// archives scanned, threats acted on during the scan (auto clean), no quarantine, every
// file type, no deletion after a failed clean, no filters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel::dov {

using OptionLookup = std::function<std::optional<std::wstring>(const wchar_t* key)>;

struct ScanOptions {
    bool archives = true;
    bool autoClean = true;
    bool quarantine = false;
    bool onlyProgramsAndDocuments = false;
    bool deleteWhenCleanFails = false;
    bool sizeFilter = false;
    uint64_t skipFileSize = 0;  // bytes; files larger are skipped (0: no limit)
    bool extensionFilter = false;
    bool pathFilter = false;
    std::vector<std::wstring> trustedExtensions;  // lower case, without a leading "*." or "."
    std::vector<std::wstring> trustedPaths;

    static ScanOptions Read(const OptionLookup& lookup);

    // Whether a file is left out of the scan by the filters and the file-type option.
    bool Skips(const std::wstring& path, uint64_t size) const;
    // Whether a folder is left out whole (a trusted path).
    bool SkipsFolder(const std::wstring& path) const;
};

}  // namespace zel::dov
