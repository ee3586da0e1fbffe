// The restore of processed threats: their objects' names go into a new list file, and
// the service manager is asked to start the restore tool on it. A threat counts as
// restored only once the tool was started; a list that no tool will read is deleted, and
// a list that cannot be made or written is logged and leaves nothing behind.
#include "callback/debug_log_name.h"
#include "callback/engine_object_records.h"
#include "callback/restore_list.h"
#include "callback/restore_tool.h"
#include "callback/zel_scan_callback.h"
#include "host/debug_log.h"

namespace zel {

namespace {

bool WriteWholeFile(const std::wstring& path, const std::string& text) {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    if (!file) return false;
    DWORD written = 0;
    return text.empty() ||
           (WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size());
}

}  // namespace

// Entries in the order of the request; CR LF follows each entry except the entry of the
// request's last element. An index past the end, or whose information cannot be read,
// writes nothing; so does a name the ANSI code page cannot hold without loss (the tool
// could not find a file by a name with replacement characters), which is not restored.
void ZelScanCallbackEx::WriteRestoreList(const UIntArray& indices, std::string* text, std::vector<uint32_t>* listed) {
    RankedLockHold hold(mainLock_);
    for (size_t position = 0; position < indices.size(); ++position) {
        const uint32_t index = indices[position];
        if (index >= book_.Count()) continue;
        const Dov::ScanObjectInfo* info = ReadObjectInfo(book_.At(index));
        if (info == nullptr) continue;
        std::string name;
        if (info->name && !ToRestoreListText(info->name, &name)) {
            DebugLog::Instance().Write(kLogFailure,
                                       "It failed to list threat %u (%s) for the restore: the ANSI code page cannot "
                                       "represent its name; it is not restored",
                                       index, DebugLogName(info->name).c_str());
            continue;
        }
        text->append(name);
        if (position + 1 < indices.size()) text->append("\r\n");
        listed->push_back(index);
    }
}

HRESULT ZelScanCallbackEx::RestoreFiles(const UIntArray& indices, HANDLE) {
    if (indices.empty()) return E_INVALIDARG;
    return GuardBoundary([&]() -> HRESULT {
        const std::wstring listPath = MakeTempFileName(std::wstring());
        if (listPath.empty()) {
            DebugLog::Instance().Write(kLogFailure,
                                       "It failed to make the restore list file in the temporary folder (error %lu); "
                                       "nothing is restored",
                                       GetLastError());
            return E_FAIL;
        }
        std::string text;
        std::vector<uint32_t> listed;
        WriteRestoreList(indices, &text, &listed);
        if (!WriteWholeFile(listPath, text)) {
            const DWORD error = GetLastError();
            DeleteFileW(listPath.c_str());
            DebugLog::Instance().Write(kLogFailure,
                                       "It failed to write the restore list file %s (error %lu); nothing is "
                                       "restored",
                                       DebugLogName(listPath.c_str()).c_str(), error);
            return E_FAIL;
        }
        if (!RunRestoreTool(listPath)) {
            DeleteFileW(listPath.c_str());
            DebugLog::Instance().Write(kLogFailure, "It failed to have the restore tool started; nothing is restored");
            return 0;
        }
        RankedLockHold hold(mainLock_);
        book_.MarkRestored(listed);
        return 0;
    });
}

}  // namespace zel
