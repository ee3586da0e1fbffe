// Records of the control interface: the engine's and the signature library's versions,
// and the global scan filter.
#pragma once

#include "base/value_lists.h"

#include <vector>

namespace zel {

struct EngineVersionInfo {
    unsigned int EngineType = 0;
    unsigned long HighVersion = 0;
    unsigned long LowVersion = 0;
};

struct SignVersionInfo {
    unsigned int SignType = 0;
    unsigned long HighVersion = 0;
    unsigned long LowVersion = 0;
};

using EngineVersionInfoArray = std::vector<EngineVersionInfo>;
using SignVersionInfoArray = std::vector<SignVersionInfo>;

// Set whole and read back whole.
struct GlobalFilter {
    bool EnabledFilterFileSize = false;
    bool EnabledFilterFileExt = false;
    bool EnabledFilterFilePath = false;
    unsigned long FilterFileSize = 0;  // kilobytes
    WStringArray FilterFileExtList;
    WStringArray FilterFilePathList;
};

}  // namespace zel
