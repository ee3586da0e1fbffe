// The records of an event-log file as the library writes them: each record's text is
// followed by the bytes 00 0D 0A. Read with every sharing mode, so that the log may stay
// open in the writer meanwhile.
#pragma once

#include <json/reader.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/win_handles.h"

namespace zel {

struct EventLogFile {
    std::vector<std::string> records;  // each record's text, its trailer cut off
    bool endsOnRecord = true;          // no byte follows the last trailer

    // Each record's JSON value (null for one that does not parse); *allParsed tells
    // whether every record parsed.
    std::vector<Json::Value> Values(bool* allParsed) const {
        std::vector<Json::Value> values;
        *allParsed = true;
        for (const std::string& text : records) {
            Json::Value value;
            if (!Json::Reader().parse(text, value)) *allParsed = false;
            values.push_back(value);
        }
        return values;
    }
};

// The file's records; none for a file that cannot be read.
inline EventLogFile ReadEventLogFile(const std::wstring& path) {
    EventLogFile log;
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return log;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    const std::string trailer("\0\r\n", 3);
    size_t start = 0;
    for (size_t end; (end = bytes.find(trailer, start)) != std::string::npos; start = end + trailer.size()) {
        log.records.push_back(bytes.substr(start, end - start));
    }
    log.endsOnRecord = start == bytes.size();
    return log;
}

}  // namespace zel
