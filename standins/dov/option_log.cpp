/*
 * Keeps, per manager name, the options recorded for it as tab-separated text lines under one
 * mutex, until ClearManagerOptionLog empties them.
 */
#include "option_log.h"

#include <map>
#include <mutex>

#include "config_store.h"

namespace zel::dov {
namespace {

std::mutex logLock;
std::map<std::string, std::wstring>& Log() {
    static std::map<std::string, std::wstring> log;
    return log;
}

}  // namespace

void RecordManagerOption(const char* manager, DWORD scope, const wchar_t* key, const wchar_t* value) {
    // kUnscoped is written as "*". Scope 2, key a and value b append "2\ta\tb\n".
    const std::wstring line =
        (scope == kUnscoped ? std::wstring(L"*") : std::to_wstring(scope)) + L"\t" + key + L"\t" + value + L"\n";
    std::lock_guard<std::mutex> hold(logLock);
    Log()[manager] += line;
}

std::wstring ManagerOptionLog(const char* manager) {
    std::lock_guard<std::mutex> hold(logLock);
    const auto found = Log().find(manager);
    return found == Log().end() ? std::wstring() : found->second;
}

void ClearManagerOptionLog() {
    std::lock_guard<std::mutex> hold(logLock);
    Log().clear();
}

}  // namespace zel::dov
