#include "bench_support/scan_tree.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <map>

#include "dov_test_markers.h"

namespace zel::bench {

namespace {

std::string CloudBlack() { return std::string(dov_test::kCloudBlackMarker) + "\n"; }

// A fixed sequence of pseudo-random numbers (a 64-bit linear congruential generator's
// upper bits), the same as scan_main_bench.py's.
class FixedSequence {
public:
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }

private:
    uint64_t state_ = 0x5EED;
};

std::vector<std::wstring> FlatFiles() {
    std::vector<std::wstring> files;
    for (int folder = 0; folder < MixedScanTree::kFolders; ++folder) {
        for (int file = 0; file < MixedScanTree::kFilesPerFolder; ++file) {
            const int n = folder * MixedScanTree::kFilesPerFolder + file;
            files.push_back(L"d" + std::to_wstring(folder) + L"\\f" + std::to_wstring(n));
        }
    }
    return files;
}

// Folders one after another, each with a number of files drawn from kSizes and a parent
// drawn from the folders made before it that lie less than kMaxDepth deep; the root is
// the first. A folder's files are named e00000, e00002, ... and each sub-folder gets an odd
// number drawn among them, so that it sorts between two of its parent's files.
std::vector<std::wstring> NestedFiles() {
    static constexpr int kSizes[] = {1,  1,  2,  3,  4,   6,   8,   10,  15,   20,   30,
                                     40, 60, 80, 120, 160, 250, 400, 600, 1000, 1500, 2500};
    constexpr int kMaxDepth = 6;
    struct Folder {
        std::wstring path;  // below the scanned folder, with its closing separator
        int depth;
        int files;
    };
    FixedSequence random;
    std::vector<Folder> folders;
    int total = 0;
    while (total < MixedScanTree::kFiles) {
        const int files = std::min(kSizes[random.Next() % std::size(kSizes)], MixedScanTree::kFiles - total);
        total += files;
        if (folders.empty()) {
            folders.push_back({L"", 0, files});
            continue;
        }
        std::vector<size_t> parents;
        for (size_t f = 0; f < folders.size(); ++f) {
            if (folders[f].depth < kMaxDepth) parents.push_back(f);
        }
        const Folder& parent = folders[parents[random.Next() % parents.size()]];
        const int place = static_cast<int>(random.Next() % static_cast<uint32_t>(parent.files + 1));
        wchar_t name[32];
        swprintf(name, 32, L"e%05d-%d\\", 2 * place + 1, static_cast<int>(folders.size()));
        folders.push_back({parent.path + name, parent.depth + 1, files});
    }
    std::vector<std::wstring> paths;
    for (const Folder& folder : folders) {
        for (int file = 0; file < folder.files; ++file) {
            wchar_t name[16];
            swprintf(name, 16, L"e%05d", 2 * file);
            paths.push_back(folder.path + name);
        }
    }
    return paths;
}

}  // namespace

std::vector<ScanSlice> ScanTreeSlices(TreeShape shape) {
    // Files per folder, counted in the folder and in each one above it ("" the scanned one).
    std::map<std::wstring, int> filesBelow;
    for (const std::wstring& file : ScanTreeFiles(shape)) {
        for (size_t end = file.find(L'\\'); end != std::wstring::npos; end = file.find(L'\\', end + 1)) {
            ++filesBelow[file.substr(0, end)];
        }
        ++filesBelow[L""];
    }
    // The largest sub-trees within the bound: a folder is taken when the one above it is
    // too large (names sort so that a folder comes before what it holds).
    std::vector<std::pair<std::wstring, int>> subTrees;
    for (const auto& [folder, files] : filesBelow) {
        if (folder.empty() || files > kSubTreeFiles) continue;
        const size_t parentEnd = folder.find_last_of(L'\\');
        const std::wstring parent = parentEnd == std::wstring::npos ? L"" : folder.substr(0, parentEnd);
        if (filesBelow[parent] > kSubTreeFiles) subTrees.emplace_back(folder, files);
    }
    std::vector<ScanSlice> slices(1);
    for (const auto& [folder, files] : subTrees) {
        if (slices.back().files >= kSliceFiles) slices.emplace_back();
        slices.back().folders.push_back(folder);
        slices.back().files += files;
    }
    if (slices.size() > 1 && slices.back().files < kSliceFiles / 2) {
        ScanSlice last = slices.back();
        slices.pop_back();
        slices.back().folders.insert(slices.back().folders.end(), last.folders.begin(), last.folders.end());
        slices.back().files += last.files;
    }
    return slices;
}

const char* NameOf(TreeShape shape) { return shape == TreeShape::kFlat ? "flat" : "nested"; }

std::vector<std::wstring> ScanTreeFiles(TreeShape shape) {
    return shape == TreeShape::kFlat ? FlatFiles() : NestedFiles();
}

MixedScanTree::MixedScanTree(const std::wstring& name, TreeShape shape) : tree_(name) {
    const std::string body(480, 'b');
    const std::string threat = dov_test::AntivirusTestString();
    const std::vector<std::wstring> files = ScanTreeFiles(shape);
    for (int n = 0; n < kFiles; ++n) {
        const std::wstring path = L"scan\\" + files[n];
        if (n % 200 == 0) {
            tree_.Write(path + L".com", threat);
        } else if (n % 400 == 100) {
            tree_.Write(path + L".txt", CloudBlack() + body);
        } else if (n % 200 == 50) {
            const int kind = (n / 200) % 4;
            const std::string third = kind == 0 ? threat : kind == 1 ? CloudBlack() + body : body;
            tree_.Write(path + L".zip", engine_kit::MakeZip({{"a.txt", body}, {"b.txt", body}, {"c.txt", third}}));
        } else {
            tree_.Write(path + L".txt", body + std::to_string(n));
        }
    }
}

std::wstring CloudBlackTree::FolderOf(int files) {
    const std::wstring folder = L"cloud" + std::to_wstring(files);
    if (GetFileAttributesW(tree_.Path(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
        for (int n = 0; n < files; ++n) {
            tree_.Write(folder + L"\\d" + std::to_wstring(n / 500) + L"\\c" + std::to_wstring(n) + L".txt",
                        CloudBlack() + std::to_string(n));
        }
    }
    return tree_.Path(folder);
}

}  // namespace zel::bench
