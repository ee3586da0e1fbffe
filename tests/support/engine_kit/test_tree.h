// A folder tree for engine tests under the temporary folder, removed with everything in
// it afterwards; files and ZIP archives written at run time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel::engine_kit {

struct ZipEntry {
    std::string name;     // '/' between folders
    std::string content;
    bool deflate = true;  // else stored
    uint16_t otherMethod = 0;  // not 0: the content as given, recorded under this method
    bool encrypted = false;    // the entry's encryption flag (the content stays as given)
};

// The bytes of a ZIP archive holding the entries.
std::string MakeZip(const std::vector<ZipEntry>& entries);
// The archive made by MakeZip with its end record replaced by ZIP64 end records (as a
// writer of more than 65,535 entries leaves them), claiming the entry count given; the
// classic record then holds only "see ZIP64". A locator that points at itself, not at the
// ZIP64 record, on request.
std::string WithZip64End(const std::string& zip, uint64_t entries, bool locatorAtItself = false);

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
