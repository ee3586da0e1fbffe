// The records in an event-log file: each ends with the bytes 00 0D 0A. 0 for a file that
// cannot be read.
#pragma once

#include <windows.h>

#include <string>

#include "support/event_log_file.h"

namespace zel::bench {

inline int CountEventLogRecords(const std::wstring& path) {
    return static_cast<int>(ReadEventLogFile(path).records.size());
}

}  // namespace zel::bench
