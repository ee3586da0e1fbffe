#include "quarantine_store.h"

#include <windows.h>
#include <objbase.h>

#include "engine_paths.h"
#include "base/win_handles.h"
#include "text.h"

namespace zel::dov {
namespace {

std::wstring NewItemId() {
    GUID id{};
    CoCreateGuid(&id);
    wchar_t text[40];
    swprintf(text, 40, L"%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", id.Data1, id.Data2, id.Data3, id.Data4[0],
             id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

std::string LocalTimeText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
    return text;
}

// One line appended with one write, under a lock every process shares.
bool AppendIndexLine(const std::wstring& id, const std::wstring& path, const std::wstring& virusName,
                     const char* state) {
    const std::string line = ToUtf8(id) + "\t" + ToUtf8(path) + "\t" + ToUtf8(virusName) + "\t" + LocalTimeText() +
                             "\t" + state + "\r\n";
    QuarantineIndexLock hold;
    UniqueFileHandle index(CreateFileW(QuarantineIndexPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    return index && WriteFile(index.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr) &&
           done == line.size();
}

bool StoreCopy(const std::wstring& path, const std::wstring& id) {
    std::string content;
    if (!ReadFileContent(path, content)) return false;
    return ReplaceFileContent(QuarantineDirectory() + L"\\" + id + L".qtn", content);
}

}  // namespace

QuarantineIndexLock::QuarantineIndexLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\DovQuarantineIndex")) {
    if (mutex_) WaitForSingleObject(mutex_.get(), INFINITE);
}

QuarantineIndexLock::~QuarantineIndexLock() {
    if (mutex_) ReleaseMutex(mutex_.get());
}

std::wstring QuarantineIndexPath() { return QuarantineDirectory() + L"\\index.txt"; }

ActionOutcome QuarantineFile(const std::wstring& path, const std::wstring& virusName) {
    const std::wstring id = NewItemId();
    if (!StoreCopy(path, id)) return ActionOutcome::Failed;
    if (DeleteFileW(path.c_str())) {
        AppendIndexLine(id, path, virusName, "stored");
        return ActionOutcome::Done;
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION && MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        AppendIndexLine(id, path, virusName, "at-restart");
        return ActionOutcome::AtRestart;
    }
    DeleteFileW((QuarantineDirectory() + L"\\" + id + L".qtn").c_str());
    return ActionOutcome::Failed;
}

bool BackUpToQuarantine(const std::wstring& path, const std::wstring& virusName) {
    const std::wstring id = NewItemId();
    return StoreCopy(path, id) && AppendIndexLine(id, path, virusName, "stored");
}

}  // namespace zel::dov
