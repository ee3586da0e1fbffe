// The files a task's targets name, in the order the engine scans them: a folder's
// entries sorted by name (case ignored), files and sub-folders alike, depth first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel::dov {

// The roots of every fixed drive, as "C:\". DOV_FIXED_DRIVES, when set, replaces the
// machine's list: roots (any folders) separated by ';'. Without it, under Wine, a
// drive that maps the whole Unix file system (Z:) is not taken for a disk.
std::vector<std::wstring> FixedDriveRoots();
std::wstring SystemFolder();

struct FoundFile {
    std::wstring path;
    uint64_t size = 0;
    std::wstring root;  // the walk's: the folder (or the file) WalkPath was given
};

// Answers false to end the walk.
using FileVisitor = std::function<bool(const FoundFile& file)>;
using FolderFilter = std::function<bool(const std::wstring& folder)>;  // true: leave it out

// Walks a folder, or visits a single file. Answers false when a visitor ended the walk.
bool WalkPath(const std::wstring& path, const FolderFilter& skipFolder, const FileVisitor& visit);

}  // namespace zel::dov
