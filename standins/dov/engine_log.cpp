/*
 * Appends one tab-separated UTF-8 line for each event to dov.log in the data folder, opening the
 * file anew for each event.
 */
#include "engine_log.h"

#include <windows.h>

#include "base/win_handles.h"
#include "engine_paths.h"
#include "text.h"

namespace zel::dov {

void LogEngineEvent(const char* event, const std::wstring& path) {
    const std::string line = LocalTimeText() + "\t" + event + "\t" + ToUtf8(path) + "\r\n";
    // Append-only access puts each write at the current end, and the share flags let other
    // processes log at the same time.
    UniqueFileHandle log(CreateFileW(DataFile(L"dov.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // If the open or the write fails, the line is dropped without any error.
    if (log) WriteFile(log.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace zel::dov
