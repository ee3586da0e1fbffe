// The running test's name as a file-name part ("Suite-Case", a parameterised case's
// slashes made dashes), for folders and trees of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zel {

inline std::wstring CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    return std::wstring(name.begin(), name.end());
}

}  // namespace zel
