/*
 * Reads the test executable's path through both null and SelfModule(), checks that DirectoryOf
 * drops the backslash and file name, and checks that handle 0x10 answers E_FAIL.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/module_path.h"

namespace zel {
namespace {

TEST(ModulePath, ReadsTheExecutablesFullPath) {
    std::wstring path;
    ASSERT_EQ(GetModuleFilePath(nullptr, path), 0);
    EXPECT_NE(path.find(L"base_tests.exe"), std::wstring::npos);
    EXPECT_EQ(DirectoryOf(path) + L"\\base_tests.exe", path);
    EXPECT_EQ(GetModuleFilePath(SelfModule(), path), 0);
    EXPECT_EQ(GetModuleFilePath(reinterpret_cast<HMODULE>(0x10), path), E_FAIL);
}

}  // namespace
}  // namespace zel
