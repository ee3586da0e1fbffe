// The sessions' file counters. The worker lock guards the counter map only: a counter is
// taken out of the map under it and stopped and waited for after it is released, so
// nothing that waits for a counter's thread holds a lock that the thread may need (it
// asks for the session's callback under the session lock when it delivers its total).
#include "scan/scan_session_manager.h"

#include <memory>

namespace zel {
namespace {

// What a counter's thread starts with: its counter, and a reference to the library that
// holds this code, taken before the thread exists and given back as the thread's very
// last act. The counter's owner may destroy the counter and the host unload the library
// as soon as the done mark is set; the thread still runs this library's code after it.
struct CounterThreadStart {
    ScanFileCounter* counter;
    HMODULE library;
};

DWORD WINAPI CounterThreadMain(void* parameter) {
    HMODULE library = nullptr;
    DWORD result = 1;
    {
        const std::unique_ptr<CounterThreadStart> start(static_cast<CounterThreadStart*>(parameter));
        library = start->library;
        result = ScanFileCounter::ThreadProc(start->counter);
    }
    // Frees the reference and ends the thread from the system's code: nothing of this
    // library runs after it.
    if (library != nullptr) FreeLibraryAndExitThread(library, result);
    return result;
}

HMODULE ReferenceThisLibrary() {
    HMODULE library = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<UINT_PTR>(&CounterThreadMain)), &library)) {
        return nullptr;
    }
    return library;
}

bool EndsWithSeparator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

std::wstring AsDirectoryRoot(const std::wstring& path) {
    return EndsWithSeparator(path) ? path : path + L"\\";
}

std::wstring SystemDirectoryRoot() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return AsDirectoryRoot(std::wstring(buffer, length));
}

}  // namespace

void ScanSessionManager::PrepareFileCounter(const GUID& key) {
    CriticalSectionLock hold(workerLock_);
    std::unique_ptr<ScanFileCounter>& counter = counters_[key];
    if (!counter) counter = std::make_unique<ScanFileCounter>();
    counter->Prepare(key, this);
}

void ScanSessionManager::StartFileCounter(const GUID& key) {
    ScanFileCounter* counter = nullptr;
    {
        // The claim is made under the lock: once claimed, a stop waits for the thread's
        // done mark, so the counter outlives the thread started below.
        CriticalSectionLock hold(workerLock_);
        const auto it = counters_.find(key);
        if (it == counters_.end() || !it->second->ClaimThread()) return;
        counter = it->second.get();
    }
    std::unique_ptr<CounterThreadStart> start;
    try {
        start = std::make_unique<CounterThreadStart>(CounterThreadStart{counter, ReferenceThisLibrary()});
    } catch (...) {
        counter->MarkDone();
        return;
    }
    const UniqueHandle thread(CreateThread(nullptr, 0, &CounterThreadMain, start.get(), 0, nullptr));
    if (!thread) {
        if (start->library != nullptr) FreeLibrary(start->library);
        counter->MarkDone();
        return;
    }
    start.release();  // the thread owns it now
}

std::unique_ptr<ScanFileCounter> ScanSessionManager::TakeCounter(const GUID& key) {
    CriticalSectionLock hold(workerLock_);
    const auto it = counters_.find(key);
    if (it == counters_.end()) return nullptr;
    std::unique_ptr<ScanFileCounter> counter = std::move(it->second);
    counters_.erase(it);
    return counter;
}

void ScanSessionManager::StopAndWait(std::unique_ptr<ScanFileCounter> counter) {
    if (!counter) return;
    counter->Stop();
    counter->WaitUntilDone();  // at once for a counter whose thread never ran
}

void ScanSessionManager::StopFileCounter(const GUID& key) { StopAndWait(TakeCounter(key)); }

std::vector<std::wstring> ScanSessionManager::CounterRootsOf(const std::wstring& path, uint32_t engineTargetType) {
    switch (engineTargetType) {
        case Dov::kTargetFolder:
            // An empty name names no folder: no root (the engine scans nothing for it).
            if (path.empty()) return {};
            return {AsDirectoryRoot(path)};
        case Dov::kTargetAllDrives:
            return RefreshedDriveRoots();
        case Dov::kTargetSystemFolder: {
            std::wstring root = SystemDirectoryRoot();
            if (root.empty()) return {};
            return {root};
        }
        default:
            return {};
    }
}

void ScanSessionManager::AddCounterRoots(const GUID& key, const std::wstring& path, uint32_t engineTargetType) {
    // The roots are worked out first; they are added under the worker lock, so that a
    // concurrent stop or close cannot destroy the counter in between.
    bool singleFile = false;
    std::vector<std::wstring> roots;
    if (engineTargetType == Dov::kTargetPath) {
        if (path.empty()) return;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        singleFile = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (!singleFile) roots.push_back(AsDirectoryRoot(path));
    } else {
        roots = CounterRootsOf(path, engineTargetType);
    }
    CriticalSectionLock hold(workerLock_);
    const auto it = counters_.find(key);
    if (it == counters_.end()) return;
    if (singleFile) it->second->AddSingleFile();
    for (const std::wstring& root : roots) it->second->AddRoot(root.c_str());
}

}  // namespace zel
