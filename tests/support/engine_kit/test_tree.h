// A folder tree for engine tests under the temporary folder, removed with everything in
// it afterwards; files and ZIP archives written at run time.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zel::engine_kit {

struct ZipEntry {
    std::string name;     // '/' between folders
    std::string content;
    bool deflate = true;  // else stored
};

// The bytes of a ZIP archive holding the entries.
std::string MakeZip(const std::vector<ZipEntry>& entries);

class TestTree {
public:
    explicit TestTree(const std::wstring& name);
    ~TestTree();
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    const std::wstring& Root() const { return root_; }
    std::wstring Path(const std::wstring& relative) const;
    // Writes the file, creating its folders.
    std::wstring Write(const std::wstring& relative, const std::string& content) const;
    std::wstring Folder(const std::wstring& relative) const;

private:
    std::wstring root_;
};

bool FileExists(const std::wstring& path);
std::string ReadAll(const std::wstring& path);
// Removes a folder and everything below it.
void RemoveTree(const std::wstring& path);

}  // namespace zel::engine_kit
