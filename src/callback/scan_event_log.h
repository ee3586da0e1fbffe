// The virus-handling event log: one append-only file next to the library ("<library
// path>.evl") in which every threat found or handled leaves one record. A record is one
// compact JSON object with its line feed, then the bytes 00 0D 0A, written in one call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <json/value.h>

#include "base/win_handles.h"

namespace zel {

constexpr HRESULT kEventLogFailed = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kEventLogInvalidArgument = static_cast<HRESULT>(0x80070057);

// A file that holds this many bytes or more when the log is opened is moved to ".old".
constexpr uint64_t kEventLogRotationSize = 512000;

class ScanEventLog {
public:
    // The process-wide log.
    static ScanEventLog& Instance();

    ScanEventLog() = default;
    ScanEventLog(const ScanEventLog&) = delete;
    ScanEventLog& operator=(const ScanEventLog&) = delete;

    // Opens the library's own log. kEventLogFailed when already open or not openable.
    HRESULT Open();
    // The same for a given file (the library's path is only the default).
    HRESULT OpenFile(const std::wstring& path);
    HRESULT Close();
    bool IsOpen();

    // Builds and writes one record; always 0 (a record that cannot be written is dropped).
    // Null file or virus texts are logged as "invalid_file_name" / "invalid_virus_name".
    HRESULT WriteRecord(const wchar_t* file, const wchar_t* virus, const wchar_t* proc, const wchar_t* msg);

    // Writes the text and 00 0D 0A in one call. kEventLogInvalidArgument when closed or
    // the text is null or empty; kEventLogFailed when the write fails or falls short.
    HRESULT WriteLine(const char* text);

private:
    // Serialises writes of several sessions and keeps Close away from a running write.
    CriticalSection lock_;
    UniqueFileHandle file_;
};

// The library's log path: its module file name with ".evl" appended.
std::wstring EventLogPath();

// Record building steps.
void StampRecord(Json::Value& record, int type);  // "type" (a number) and "time"
HRESULT SetStringField(Json::Value& record, const char* name, const char* text);
HRESULT SetIntField(Json::Value& record, const char* name, int value);
std::string FormatRecord(const Json::Value& record);  // compact, ends with a line feed

// The local time as the log writes it: "YYYY-MM-DD hh:mm:ss " (20 characters).
std::string EventLogTimeText(const SYSTEMTIME& time);

}  // namespace zel
