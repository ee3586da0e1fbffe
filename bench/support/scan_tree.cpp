#include "bench_support/scan_tree.h"

#include <windows.h>

#include "dov_test_markers.h"

namespace zel::bench {

namespace {

std::string CloudBlack() { return std::string(dov_test::kCloudBlackMarker) + "\n"; }

}  // namespace

MixedScanTree::MixedScanTree(const std::wstring& name) : tree_(name) {
    const std::string body(480, 'b');
    const std::string threat = dov_test::AntivirusTestString();
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const int n = folder * kFilesPerFolder + file;
            const std::wstring path = L"scan\\d" + std::to_wstring(folder) + L"\\f" + std::to_wstring(n);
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
