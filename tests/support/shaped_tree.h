// Folder trees of a given shape, as a full-disk walk meets them: each level's folders hold
// so many files and sub-folders, the sub-folders spread evenly among the files in name
// order, and the files listed in the order an engine walks them (a folder's entries by
// name, descending into each sub-folder where it sorts).
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "support/engine_kit/test_tree.h"

namespace zel::test {

struct TreeLevel {
    int files;
    int subFolders;
};

struct ShapedFile {
    std::wstring path;
    uint64_t size;
};

// Writes the folder's part of the tree below `folder` (relative to the tree, ending in a
// separator) and adds its files to `files` in walk order; each file's size is its number
// modulo 97. `prefix` starts every entry's name (a longer one makes longer listings).
inline void WriteShape(const engine_kit::TestTree& tree, const std::wstring& folder,
                       const std::vector<TreeLevel>& levels, size_t depth, std::vector<ShapedFile>& files,
                       const std::wstring& prefix = L"e") {
    const TreeLevel level = levels[depth];
    const int entries = level.files + level.subFolders;
    int subFoldersLeft = level.subFolders;
    for (int e = 0; e < entries; ++e) {
        wchar_t number[8];
        swprintf(number, 8, L"%05d", e);
        const std::wstring relative = folder + prefix + number;
        // Sub-folder e when its share of the entries so far is due.
        const bool subFolder = subFoldersLeft > 0 && (e + 1) * level.subFolders / entries > level.subFolders - subFoldersLeft;
        if (subFolder) {
            --subFoldersLeft;
            WriteShape(tree, relative + L"\\", levels, depth + 1, files, prefix);
        } else {
            const uint64_t size = files.size() % 97;
            files.push_back({tree.Write(relative + L".bin", std::string(size, 's')), size});
        }
    }
}

}  // namespace zel::test
