// The engine-wide settings the service writes and reads in the engine's configuration:
// the five file-engine options per option scope, the auto-clean setting that sessions
// start with, and the three global scan filters with the trusted-extension and
// trusted-path lists. Running tasks learn of each change through both task managers.
//
// Made for one operation with the session manager's platform and task manager (either
// may be null while the manager is not started: every operation then answers 3).
// Components are fetched from the platform at each operation's start and released at
// its end. The operations take no lock: the engine's components serialise concurrent
// writes. A failed multi-key write leaves the keys written before it changed.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/dov_engine.h"
#include "service/engine_records.h"
#include "service/session_records.h"

namespace zel {

// The option scope an engine type selects: 0, 1 and 2 their own, anything else 0.
DWORD OptionScopeOf(const FileEngineType& engine);

// Kilobytes of the size filter as bytes; false when the product passes 2^64 - 1.
[[nodiscard]] bool SizeFilterBytes(uint64_t kilobytes, uint64_t& bytes);

// The extension list or the path list: its engine class, its switch and its messages.
struct ListFilterKind;

class EngineSettings {
public:
    EngineSettings(Dov::IDovPlatform* platform, Dov::IDovTaskManager* tasks) : platform_(platform), tasks_(tasks) {}

    // Each option is written to the configuration (stored), then to the task manager and
    // to the light task manager, in that order; the first failure answers 3.
    [[nodiscard]] HRESULT SetFileEngineOption(const FileEngineType& engine, const ScanSessionOption& option);
    // 3 at the first unreadable key, with the flags read before it already set.
    [[nodiscard]] HRESULT QueryFileEngineOption(const FileEngineType& engine, ScanSessionOption& option);
    // The auto-clean option of scope 0; on failure 3 with the flag untouched.
    [[nodiscard]] HRESULT ReadAutoCleanSetting(uint32_t& autoClean);

    // The size, extension and path filters in that order; a list is replaced only while
    // its filter is on, the stored size only while the size filter is on.
    [[nodiscard]] HRESULT SetGlobalFilter(const GlobalFilter& filter);
    // Both lists are loaded (appended to the record's) whatever the switches say.
    [[nodiscard]] HRESULT QueryGlobalFilter(GlobalFilter& filter);

private:
    [[nodiscard]] HRESULT ApplySizeFilter(Dov::IDovConfig& config, Dov::IDovLightTaskManager& light, const GlobalFilter& filter);
    [[nodiscard]] HRESULT ApplyListFilter(Dov::IDovConfig& config, Dov::IDovLightTaskManager& light, const ListFilterKind& kind,
                            const GlobalFilter& filter);
    [[nodiscard]] HRESULT ReplaceFilterList(const ListFilterKind& kind, const WStringArray& texts);
    [[nodiscard]] HRESULT LoadFilterList(const ListFilterKind& kind, WStringArray& texts);
    // The option to the task manager and then to the light task manager; a failure logs
    // the message of the manager that refused and answers 3.
    [[nodiscard]] HRESULT NotifyTaskManagers(Dov::IDovLightTaskManager& light, const wchar_t* key, const wchar_t* value,
                               const char* taskManagerFailure, const char* lightTaskManagerFailure);

    Dov::IDovPlatform* const platform_;
    Dov::IDovTaskManager* const tasks_;
};

}  // namespace zel
