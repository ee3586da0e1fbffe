// zelsansp.dll carries the event-log string table in Simplified Chinese, byte for byte
// the table that this test executable was built with.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "resources/event_log_text_ids.h"

namespace zel {
namespace {

// Reads the raw bytes of the Simplified Chinese string-table block that holds id. String resources
// are stored sixteen to a block, so id 35 lies in block 35 / 16 + 1 = 3. An absent block gives an
// empty string.
std::string StringBlock(HMODULE module, UINT id) {
    HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (block == nullptr) return std::string();
    const void* bytes = LockResource(LoadResource(module, block));
    // The whole block is returned, so the comparison also covers the other strings that share the
    // block with id.
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, block));
}

TEST(ProductDllTexts, SameStringTableInLanguage2052) {
    std::wstring self;
    ASSERT_EQ(GetModuleFilePath(nullptr, self), 0);
    // The DLL path is built from this executable's own directory, not from the current directory.
    const std::wstring dll = DirectoryOf(self) + L"\\" + ZEL_DLL_RELATIVE_PATH;
    // Loading as a data file maps only the resources, so none of the DLL's code runs.
    UniqueModule module(LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module) << "cannot load " << std::string(dll.begin(), dll.end());
    for (UINT id : {IDS_STR_UNZIP, IDS_STR_LOG_VIRUS_HANDLING}) {
        const std::string fromDll = StringBlock(module.get(), id);
        EXPECT_FALSE(fromDll.empty()) << id;
        EXPECT_EQ(fromDll, StringBlock(SelfModule(), id)) << id;
    }
}

}  // namespace
}  // namespace zel
