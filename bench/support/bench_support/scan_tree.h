// The generated trees the scan benchmarks walk, each written once under the temporary
// folder and removed at the end of the run.
#pragma once

#include <string>
#include <vector>

#include "support/engine_kit/test_tree.h"

namespace zel::bench {

// How the scanned folder's 20,000 files lie. kFlat: 100 folders of 200 files, one level
// down. kNested: the shape of a real disk, generated from a fixed seed (the same tree on
// every machine, and the one scan_main_bench.py makes): 67 folders up to 6 levels deep,
// each holding 1 to 2,500 files with its sub-folders sorting among them.
enum class TreeShape { kFlat, kNested };
const char* NameOf(TreeShape shape);

// The files' paths below the scanned folder, without their extensions, in the order of
// their numbers (which decide what each file holds).
std::vector<std::wstring> ScanTreeFiles(TreeShape shape);

// A part of the tree scanned at once: folders below the scanned one (each with all it
// holds) and how many files they hold.
struct ScanSlice {
    std::vector<std::wstring> folders;
    int files = 0;
};
// The tree's largest sub-trees of at most kSubTreeFiles files (a flat tree's folders, a
// nested tree's deeper folders; the files of the folders above them are in none: 4,520
// of the nested tree's), in name order, gathered into slices of at least kSliceFiles
// files (a last one of fewer than half that joins the one before): the flat tree gives
// 10 slices of 2,000 files, the nested one 6 of 2,007 to 3,303.
constexpr int kSubTreeFiles = 2500;
constexpr int kSliceFiles = 2000;
std::vector<ScanSlice> ScanTreeSlices(TreeShape shape);

// 20,000 small files laid out in the shape given, 1 % of them infected, by the file's number:
// every 200th file a local threat,
// every 400th (offset 100) a file the cloud calls black, every 200th (offset 50) a ZIP of
// three members, a quarter of which hold a local threat and another quarter a member the
// cloud calls black. Cloud verdicts come only in cloud-assisted tasks.
class MixedScanTree {
public:
    static constexpr int kFolders = 100;  // of the flat shape
    static constexpr int kFilesPerFolder = 200;
    static constexpr int kFiles = kFolders * kFilesPerFolder;
    static constexpr int kInfectedFiles = kFiles / 100;

    explicit MixedScanTree(const std::wstring& name, TreeShape shape = TreeShape::kFlat);
    std::wstring Scanned() const { return tree_.Path(L"scan"); }
    // The engine's data folder, beside the scanned one.
    std::wstring Data() const { return tree_.Folder(L"data"); }
    std::wstring Path(const std::wstring& relative) const { return tree_.Path(relative); }

private:
    engine_kit::TestTree tree_;
};

// Folders of small files that the cloud calls black, one folder per count.
class CloudBlackTree {
public:
    explicit CloudBlackTree(const std::wstring& name) : tree_(name) {}
    // Writes the folder of that many files (once) and answers its path.
    std::wstring FolderOf(int files);
    std::wstring Data() const { return tree_.Folder(L"data"); }

private:
    engine_kit::TestTree tree_;
};

}  // namespace zel::bench
