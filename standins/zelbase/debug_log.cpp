// Debug logs: each open log has a name; its lines go to the host's log file as
// "<log name>\t<level>\t<text>" and a line feed.
#include <string>

#include "zelbase_exports.h"
#include "zelbase_state.h"

using zelbase::ExclusiveLock;
using zelbase::State;

namespace {

// Opens the file again for each line, append-only and created when absent, and shares it for
// reading and writing so other writers and readers are not shut out.
HRESULT AppendLine(const std::wstring& file, const std::string& line) {
    zel::UniqueFileHandle out(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    if (!WriteFile(out.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    return 0;
}

}  // namespace

extern "C" {

ZELBASE_EXPORT zel_base_create_debug_log(const char* name, zel::ZelLogHandle* handle) {
    if (name == nullptr || handle == nullptr) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    // Names need not be unique: each call issues a fresh handle, even for a name that is already
    // open.
    const uint32_t issued = State().nextLog++;
    State().logs[issued] = name;
    *handle = issued;
    return 0;
}

ZELBASE_EXPORT zel_base_debug_log(zel::ZelLogHandle handle, int32_t level, const char* text) {
    if (text == nullptr) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    const auto log = State().logs.find(handle);
    if (log == State().logs.end()) return zelbase::kBadHandle;
    // With no log file configured, lines sent to a valid handle are accepted and dropped.
    if (State().logFile.empty()) return 0;
    // For log "net", level 2 and text "up", the file gets "net\t2\tup" and a line feed.
    return AppendLine(State().logFile, log->second + "\t" + std::to_string(level) + "\t" + text + "\n");
}

ZELBASE_EXPORT zel_base_close_debug_log(zel::ZelLogHandle handle) {
    ExclusiveLock hold(State().lock);
    return State().logs.erase(handle) == 1 ? 0 : zelbase::kBadHandle;
}

}  // extern "C"
