/*
 * Carries out the manager's methods. Product calls work on a mutex-guarded map keyed by ProductID.
 * The three process calls share StartCommandLine, and starting a service goes through the service
 * control manager. Activity notices are printed to standard output. Win32 failures come back
 * through HRESULT_FROM_WIN32, and a result is written only where the method answers 0.
 */
#include "standin_service_mgr.h"

#include <cstdio>
#include <vector>

#include "base/win_handles.h"

namespace zel {

namespace {

// Must be called right after the failing call, before anything else can change the thread's last
// error.
HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(GetLastError()); }

// Lets the handle wrapper close service-manager handles with CloseServiceHandle, with nullptr
// meaning no handle.
struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { CloseServiceHandle(h); }
};
using UniqueServiceHandle = UniqueWinHandle<ServiceHandleTraits>;

}  // namespace

HRESULT StartCommandLine(const std::wstring& commandLine, unsigned long* processId) {
    // An empty command line is refused before CreateProcessW is tried.
    if (commandLine.empty()) return static_cast<HRESULT>(0x80070057);
    // CreateProcessW may modify its command-line buffer, so it gets a writable, NUL-terminated
    // copy.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // With no application name, the first token of the line names the program; no handles are
    // inherited, and the new process gets the default startup settings.
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return LastErrorResult();
    }
    // The wrappers only close the two handles; the process keeps running, and only its ID goes
    // back.
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    *processId = process.dwProcessId;
    return 0;
}

// The existence check and the write happen under one lock, so two clients cannot both install the
// same ID. For example, installing "A" twice gives kProductExists, and reinstalling a
// never-installed "B" gives kProductNotFound.
HRESULT StandInServiceMgr::StoreProduct(const ProductInfo& product, bool replace, std::wstring* result) {
    if (product.ProductID.empty()) return kBadProductId;
    std::lock_guard<std::mutex> hold(lock_);
    const bool known = products_.count(product.ProductID) != 0;
    if (known != replace) return replace ? kProductNotFound : kProductExists;
    products_[product.ProductID] = product;
    *result = product.ProductID;
    return 0;
}

HRESULT StandInServiceMgr::InstallProduct(const ProductInfo& product, std::wstring* result) {
    return StoreProduct(product, false, result);
}

HRESULT StandInServiceMgr::ReinstallProduct(const ProductInfo& product, std::wstring* result) {
    return StoreProduct(product, true, result);
}

HRESULT StandInServiceMgr::UninstallProduct(const std::wstring& productId, NullResult*) {
    std::lock_guard<std::mutex> hold(lock_);
    // erase answers how many entries it removed, so 0 means the ID was unknown.
    return products_.erase(productId) != 0 ? 0 : kProductNotFound;
}

HRESULT StandInServiceMgr::IsExistProductDependFramework(const NullResult&, int* result) {
    *result = 1;
    return 0;
}

HRESULT StandInServiceMgr::GetProductInfo(const std::wstring& productId, ProductInfo* result) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = products_.find(productId);
    if (found == products_.end()) return kProductNotFound;
    *result = found->second;
    return 0;
}

// The list comes out in the map's order, sorted by product ID; an empty table gives an empty list
// and 0.
HRESULT StandInServiceMgr::GetProductInfoList(const NullResult&, ProductInfoArray* result) {
    std::lock_guard<std::mutex> hold(lock_);
    result->clear();
    for (const auto& entry : products_) result->push_back(entry.second);
    return 0;
}

HRESULT StandInServiceMgr::IsProductExist(const std::wstring& productId, int* result) {
    std::lock_guard<std::mutex> hold(lock_);
    *result = products_.count(productId) != 0 ? 1 : 0;
    return 0;
}

HRESULT StandInServiceMgr::CreateProcessAsClient(const std::wstring& commandLine, unsigned long* result) {
    return StartCommandLine(commandLine, result);
}

HRESULT StandInServiceMgr::CreateProcessAsAdmin(const std::wstring& commandLine, unsigned long* result) {
    return StartCommandLine(commandLine, result);
}

HRESULT StandInServiceMgr::CreateProcessAsServer(const std::wstring& commandLine, unsigned long* result) {
    return StartCommandLine(commandLine, result);
}

HRESULT StandInServiceMgr::ZelStartService(const std::wstring& serviceName, NullResult*) {
    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return LastErrorResult();
    UniqueServiceHandle service(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_START));
    if (!service) return LastErrorResult();
    // A service that is already running counts as started.
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        return LastErrorResult();
    }
    return 0;
}

HRESULT StandInServiceMgr::QueryProcessIdExist(const unsigned long& processId, int* result) {
    // A failed OpenProcess, whether from a missing process or denied access, also gives 0; an exit
    // code of STILL_ACTIVE means the process is still running.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    DWORD exitCode = 0;
    *result = process && GetExitCodeProcess(process.get(), &exitCode) && exitCode == STILL_ACTIVE ? 1 : 0;
    return 0;
}

HRESULT StandInServiceMgr::NotifyProductActivity(const unsigned long& activity, const std::wstring& text,
                                                 NullResult*) {
    std::printf("activity %lu: %ls\n", activity, text.c_str());
    // Flushed so that each line shows at once when standard output is a pipe or a file.
    std::fflush(stdout);
    return 0;
}

}  // namespace zel
