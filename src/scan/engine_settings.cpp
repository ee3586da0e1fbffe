/*
 * Reads and writes the scan engine's settings: scoped file-engine options, the auto-clean flag,
 * and the global filter (size, extension list, path list). Each public method fetches its
 * components from platform_ anew. Writes go to the configuration and then to the two task
 * managers: tasks_, and the light task manager fetched per call. The ListFilterKind tables let the
 * extension and path lists share one write path and one read path, differing only in engine class,
 * keys, record fields and log texts. Every sequence stops at its first failure and does not undo
 * what it already wrote.
 */
#include "scan/engine_settings.h"

#include <cwchar>
#include <limits>
#include <string>

#include "host/debug_log.h"
#include "scan/decimal_text.h"
#include "scan/engine_config_access.h"
#include "base/result_codes.h"

namespace zel {

// Describes one list filter: the engine class and interface that hold the list, the configuration
// key of its enable flag, member pointers into GlobalFilter for the flag and the texts, and the
// log text for each step that can fail.
struct ListFilterKind {
    const char* progId;
    const IID& iid;
    const wchar_t* enableKey;
    bool GlobalFilter::*enabled;
    WStringArray GlobalFilter::*texts;
    const char* enableFailed;
    const char* replaceFailed;
    const char* clearFailed;
    const char* addFailed;
    const char* saveFailed;
    const char* taskManagerFailed;
    const char* lightTaskManagerFailed;
    const char* loadFailed;
    const char* startEnumFailed;
    const char* nextEnumFailed;
    // When true, a failure to create the list object on load is logged with loadFailed; when
    // false, kServiceFailed is returned without a log line.
    bool logsCreateFailureOnLoad;
};

namespace {

const ListFilterKind kExtensionList = {
    Dov::kExtendFilterProgId,
    Dov::IID_IDovExtendFilter,
    Dov::kOptionExtensionFilter,
    &GlobalFilter::EnabledFilterFileExt,
    &GlobalFilter::FilterFileExtList,
    "It failed to set DOV_QORPFENG_CFG_ENABLE_EXTE_FILTER.",
    "It failed to set ExtFilter.",
    "It failed to clear all extend filter.",
    "It failed to add trusty extension filter.",
    "It failed to save list extension filter.",
    "It failed to update taskmanager extend filter change.",
    "It failed to update lighttaskmanager extend filter change.",
    "It failed to load exte list filter.",
    "It failed to start enum exte list filter.",
    "It failed to enum next exte list filter.",
    false,
};

const ListFilterKind kPathList = {
    Dov::kPathNameFilterProgId,
    Dov::IID_IDovPathNameFilter,
    Dov::kOptionPathFilter,
    &GlobalFilter::EnabledFilterFilePath,
    &GlobalFilter::FilterFilePathList,
    "It failed to set DOV_QORPFENG_CFG_ENABLE_PATH_FILTER.",
    "It failed to set PathFilter.",
    "It failed to clear all path filter.",
    "It failed to add trusty path filter.",
    "It failed to save list path filter.",
    "It failed to update taskmanager path filter change.",
    "It failed to update lighttaskmanager path filter change.",
    "It failed to load path list filter.",
    "It failed to start enum path list filter.",
    "It failed to enum next path list filter.",
    true,
};

// Log texts for the closing task-manager notifications, shared by the size filter, both list
// filters and SetGlobalFilter.
constexpr char kTaskManagerFilterFailed[] = "It failed to update taskmanager filter file change.";
constexpr char kLightTaskManagerFilterFailed[] = "It failed to update lighttaskmanager filter file change.";

// The five file-engine options and the flag of the record each one carries.
struct EngineOption {
    const wchar_t* key;
    bool ScanSessionOption::*flag;
};
// "EnableAllDocument" is stored as it stands under "only_scan_prog_and_doc".
constexpr EngineOption kOptionWriteOrder[] = {
    {Dov::kOptionAutoClean, &ScanSessionOption::AutoFixFile},
    {Dov::kOptionArchive, &ScanSessionOption::ScanArchieve},
    {Dov::kOptionQuarantineBeforeClean, &ScanSessionOption::BackupFile},
    {Dov::kOptionOnlyProgramsAndDocuments, &ScanSessionOption::EnableAllDocument},
    {Dov::kOptionDeleteWhenCleanFails, &ScanSessionOption::DeleteOnCleanFail},
};
// Holds the same five pairs as the write order, read in a different order. A failure midway leaves
// the flags read before it already stored in the record.
constexpr EngineOption kOptionReadOrder[] = {
    {Dov::kOptionArchive, &ScanSessionOption::ScanArchieve},
    {Dov::kOptionQuarantineBeforeClean, &ScanSessionOption::BackupFile},
    {Dov::kOptionAutoClean, &ScanSessionOption::AutoFixFile},
    {Dov::kOptionDeleteWhenCleanFails, &ScanSessionOption::DeleteOnCleanFail},
    {Dov::kOptionOnlyProgramsAndDocuments, &ScanSessionOption::EnableAllDocument},
};

// Logs through "%s" so that a message is never taken as a format string, then answers
// kServiceFailed for the caller to return.
HRESULT Fail(const char* message) {
    DebugLog::Instance().Write(kLogFailure, "%s", message);
    return kServiceFailed;
}

// One flag of the configuration: 0 with the flag, or the logged failure.
HRESULT ReadFlag(Dov::IDovConfig& config, const wchar_t* key, const char* failure, bool& flag) {
    // The flag is assigned only when the text was read, and any text that does not read as 1
    // clears it.
    std::wstring text;
    if (FAILED(GetConfigText(config, key, text))) return Fail(failure);
    flag = ReadsAsOne(text);
    return 0;
}

}  // namespace

// Engine types 0 to 2 are their own option scope; any larger type falls back to scope 0.
DWORD OptionScopeOf(const FileEngineType& engine) { return engine.EngineType <= 2 ? engine.EngineType : 0; }

bool SizeFilterBytes(uint64_t kilobytes, uint64_t& bytes) {
    // Rejects sizes whose byte count would pass 2^64 - 1, instead of letting the product wrap.
    // Example: 4096 kilobytes give 4194304 bytes.
    if (kilobytes > std::numeric_limits<uint64_t>::max() / 1024) return false;
    bytes = kilobytes * 1024;
    return true;
}

HRESULT EngineSettings::SetFileEngineOption(const FileEngineType& engine, const ScanSessionOption& option) {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    const ComRef<Dov::IDovLightTaskManager> light =
        FetchComponent<Dov::IDovLightTaskManager>(platform_, Dov::IID_IDovLightTaskManager);
    // The configuration, the light task manager and a non-null tasks_ are all required before
    // anything is written.
    if (!config || !light || tasks_ == nullptr) return kServiceFailed;
    const DWORD scope = OptionScopeOf(engine);
    // Each option goes to the configuration, then to tasks_, then to the light task manager, all
    // in the same scope. A failure stops the loop, and earlier options stay changed.
    for (const EngineOption& entry : kOptionWriteOrder) {
        const wchar_t* value = FlagText(option.*entry.flag);
        if (FAILED(config->SetScopedValue(scope, entry.key, value, 1)) ||
            FAILED(tasks_->SetScopedOption(scope, entry.key, value)) ||
            FAILED(light->SetScopedOption(scope, entry.key, value))) {
            return kServiceFailed;
        }
    }
    return 0;
}

HRESULT EngineSettings::QueryFileEngineOption(const FileEngineType& engine, ScanSessionOption& option) {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    const DWORD scope = OptionScopeOf(engine);
    for (const EngineOption& entry : kOptionReadOrder) {
        std::wstring text;
        // An unreadable option fails the whole query without a log line.
        if (FAILED(GetScopedConfigText(*config, scope, entry.key, text))) return kServiceFailed;
        option.*entry.flag = ReadsAsOne(text);
    }
    return 0;
}

HRESULT EngineSettings::ReadAutoCleanSetting(uint32_t& autoClean) {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    std::wstring text;
    // Always read from scope 0, whatever the engine type.
    if (FAILED(GetScopedConfigText(*config, 0, Dov::kOptionAutoClean, text))) return kServiceFailed;
    autoClean = ReadsAsOne(text) ? 1 : 0;
    return 0;
}

HRESULT EngineSettings::SetGlobalFilter(const GlobalFilter& filter) {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    const ComRef<Dov::IDovLightTaskManager> light =
        FetchComponent<Dov::IDovLightTaskManager>(platform_, Dov::IID_IDovLightTaskManager);
    if (!config || !light || tasks_ == nullptr) return kServiceFailed;
    // Applies the size filter, then the extension list, then the path list. The first failure
    // stops the rest, and the closing notification is sent only after all three succeed.
    HRESULT hr = ApplySizeFilter(*config, *light, filter);
    if (IsServiceFailure(hr)) return hr;
    hr = ApplyListFilter(*config, *light, kExtensionList, filter);
    if (IsServiceFailure(hr)) return hr;
    hr = ApplyListFilter(*config, *light, kPathList, filter);
    if (IsServiceFailure(hr)) return hr;
    return NotifyTaskManagers(*light, Dov::kOptionFilterFileUpdated, L"1", kTaskManagerFilterFailed,
                              kLightTaskManagerFilterFailed);
}

HRESULT EngineSettings::ApplySizeFilter(Dov::IDovConfig& config, Dov::IDovLightTaskManager& light,
                                        const GlobalFilter& filter) {
    const wchar_t* enabled = FlagText(filter.EnabledFilterFileSize);
    uint64_t bytes = 0;
    // The byte count is checked before anything is stored, so a size that would overflow leaves
    // the configuration unchanged.
    if (filter.EnabledFilterFileSize && !SizeFilterBytes(filter.FilterFileSize, bytes)) {
        return Fail("It failed to set DOV_QORPFENG_CFG_SKIP_FILE_SIZE.");
    }
    if (FAILED(config.SetValue(Dov::kOptionSizeFilter, enabled, 1))) {
        return Fail("It failed to set DOV_QORPFENG_CFG_ENABLE_SIZE_FILTER.");
    }
    // When the filter is off, only the enable flag is written and the stored size keeps its
    // previous value.
    if (filter.EnabledFilterFileSize &&
        FAILED(config.SetValue(Dov::kOptionSkipFileSize, std::to_wstring(bytes).c_str(), 1))) {
        return Fail("It failed to set DOV_QORPFENG_CFG_SKIP_FILE_SIZE.");
    }
    // The task managers are told only about the enable flag, under kOptionSizeFilter.
    return NotifyTaskManagers(light, Dov::kOptionSizeFilter, enabled, kTaskManagerFilterFailed,
                              kLightTaskManagerFilterFailed);
}

HRESULT EngineSettings::ApplyListFilter(Dov::IDovConfig& config, Dov::IDovLightTaskManager& light,
                                        const ListFilterKind& kind, const GlobalFilter& filter) {
    const bool on = filter.*kind.enabled;
    if (FAILED(config.SetValue(kind.enableKey, FlagText(on), 1))) return Fail(kind.enableFailed);
    // A disabled list is not touched. Only its enable flag changes, so its stored entries remain
    // for the next time it is enabled.
    if (on) {
        const HRESULT hr = ReplaceFilterList(kind, filter.*kind.texts);
        // A step that fails inside ReplaceFilterList after the objects exist has already logged
        // its own text, so such a failure writes two log lines.
        if (IsServiceFailure(hr)) {
            DebugLog::Instance().Write(kLogFailure, "%s", kind.replaceFailed);
            return hr;
        }
    }
    return NotifyTaskManagers(light, kind.enableKey, FlagText(on), kTaskManagerFilterFailed,
                              kLightTaskManagerFilterFailed);
}

HRESULT EngineSettings::ReplaceFilterList(const ListFilterKind& kind, const WStringArray& texts) {
    // A new list object of the kind's engine class is created for each replacement.
    const ComRef<Dov::IDovItemList> list = CreateEngineObject<Dov::IDovItemList>(platform_, kind.progId, kind.iid);
    if (!list) return kServiceFailed;
    const ComRef<Dov::IDovLightTaskManager> light =
        FetchComponent<Dov::IDovLightTaskManager>(platform_, Dov::IID_IDovLightTaskManager);
    if (!light) return kServiceFailed;
    // Clears, adds each text in order, then saves. The first failing step stops the rest and logs
    // its own text.
    if (FAILED(list->ClearAll())) return Fail(kind.clearFailed);
    for (const std::wstring& text : texts) {
        // The engine takes NUL-terminated texts: an embedded NUL ends the text there.
        if (FAILED(list->Add(text.c_str()))) return Fail(kind.addFailed);
    }
    if (FAILED(list->Save())) return Fail(kind.saveFailed);
    // Notifies with kOptionFilterFileUpdated under the kind's own log texts; SetGlobalFilter sends
    // the same key again once every filter has been applied.
    return NotifyTaskManagers(*light, Dov::kOptionFilterFileUpdated, L"1", kind.taskManagerFailed,
                              kind.lightTaskManagerFailed);
}

HRESULT EngineSettings::NotifyTaskManagers(Dov::IDovLightTaskManager& light, const wchar_t* key,
                                           const wchar_t* value, const char* taskManagerFailure,
                                           const char* lightTaskManagerFailure) {
    // Needs a non-null tasks_; SetGlobalFilter checks it before any path that leads here. A
    // failure at tasks_ means the light task manager is not told.
    if (FAILED(tasks_->SetOption(key, value))) return Fail(taskManagerFailure);
    if (FAILED(light.SetOption(key, value))) return Fail(lightTaskManagerFailure);
    return 0;
}

HRESULT EngineSettings::QueryGlobalFilter(GlobalFilter& filter) {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    // Reads in a fixed order and assigns each field as soon as it is read, so a failure leaves
    // earlier fields of the record already changed.
    HRESULT hr = ReadFlag(*config, Dov::kOptionSizeFilter, "It failed to query enable file size filter.",
                          filter.EnabledFilterFileSize);
    if (IsServiceFailure(hr)) return hr;
    std::wstring sizeText;
    if (FAILED(GetConfigText(*config, Dov::kOptionSkipFileSize, sizeText))) {
        return Fail("It failed to query file size filter.");
    }
    // The stored bytes as whole kilobytes; a size whose kilobytes pass the record's 32
    // bits is as unreadable as a text without a number.
    uint64_t bytes = 0;
    if (!ReadDecimalUInt64(sizeText, bytes) || bytes / 1024 > std::numeric_limits<uint32_t>::max()) {
        return Fail("It failed to format file size filter.");
    }
    // Truncates to whole kilobytes: 1500 stored bytes give 1.
    filter.FilterFileSize = static_cast<unsigned long>(bytes / 1024);
    hr = ReadFlag(*config, Dov::kOptionExtensionFilter, "It failed to query enable exte filter.",
                  filter.EnabledFilterFileExt);
    if (IsServiceFailure(hr)) return hr;
    hr = ReadFlag(*config, Dov::kOptionPathFilter, "It failed to query enable path filter.", filter.EnabledFilterFilePath);
    if (IsServiceFailure(hr)) return hr;
    // The lists are appended to the record's arrays, and entries already in them are kept.
    hr = LoadFilterList(kExtensionList, filter.FilterFileExtList);
    if (IsServiceFailure(hr)) return hr;
    return LoadFilterList(kPathList, filter.FilterFilePathList);
}

HRESULT EngineSettings::LoadFilterList(const ListFilterKind& kind, WStringArray& texts) {
    const ComRef<Dov::IDovItemList> list = CreateEngineObject<Dov::IDovItemList>(platform_, kind.progId, kind.iid);
    // Only the path list logs a failed creation, as selected by its table entry's
    // logsCreateFailureOnLoad.
    if (!list) return kind.logsCreateFailureOnLoad ? Fail(kind.loadFailed) : kServiceFailed;
    if (FAILED(list->Load())) return Fail(kind.loadFailed);
    const wchar_t* text = nullptr;
    // A null first text means an empty list. Otherwise each text is copied into the array before
    // GetNext replaces the pointer, and the loop ends when GetNext yields null.
    if (FAILED(list->GetFirst(&text))) return Fail(kind.startEnumFailed);
    while (text != nullptr) {
        texts.emplace_back(text);
        if (FAILED(list->GetNext(&text))) return Fail(kind.nextEnumFailed);
    }
    return 0;
}

}  // namespace zel
