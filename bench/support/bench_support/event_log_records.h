// The records in an event-log file: each ends with the bytes 00 0D 0A. 0 for a file that
// cannot be read.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

namespace zel::bench {

inline int CountEventLogRecords(const std::wstring& path) {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!file) return 0;
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    const std::string trailer("\0\r\n", 3);
    int records = 0;
    for (size_t at = text.find(trailer); at != std::string::npos; at = text.find(trailer, at + trailer.size())) {
        ++records;
    }
    return records;
}

}  // namespace zel::bench
