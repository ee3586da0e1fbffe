// Request texts that fail the same way on every one of the 44 paths, with the archive's
// code each answers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zel::test {

struct HostileText {
    std::string what;
    std::string text;
    HRESULT code;
};

std::vector<HostileText> HostileTexts();

}  // namespace zel::test
