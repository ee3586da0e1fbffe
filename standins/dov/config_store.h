// The engine's named text values, unscoped or per scope. Persistent values live in one
// file of the data folder, shared by every process that uses the same folder: each
// change reads the file, applies itself and replaces the file under a lock that all
// those processes share, so no process loses another's change. Values set without
// persistence stay in this store's memory and win over the file.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zel::dov {

constexpr DWORD kUnscoped = 0xFFFFFFFF;

class ConfigStore {
public:
    explicit ConfigStore(std::wstring file);

    bool Set(DWORD scope, const std::wstring& key, const std::wstring& value, bool persist);
    std::optional<std::wstring> Get(DWORD scope, const std::wstring& key);

private:
    using Values = std::map<std::pair<DWORD, std::wstring>, std::wstring>;
    bool ReadFile(Values& values) const;
    bool WriteFile(const Values& values) const;

    const std::wstring file_;
    const std::wstring mutexName_;
    std::mutex lock_;
    Values processValues_;
};

}  // namespace zel::dov
