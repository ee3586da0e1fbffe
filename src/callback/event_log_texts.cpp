/*
 * Loads texts straight from this module's string-table resources in one fixed language, walking
 * the counted strings of a block by hand. It also maps each process status to the id of its text.
 */
#include "callback/event_log_texts.h"

#include "base/module_path.h"
#include "service/process_status.h"

namespace zel {

namespace {

constexpr size_t kMaxTextLength = 255;  // a 256-character buffer with its terminator
constexpr UINT kStringsPerBlock = 16;

}  // namespace

std::wstring LoadEventLogText(UINT id) {
    const HMODULE module = SelfModule();
    // A string table block holds 16 counted UTF-16 strings; block n holds ids 16(n-1)...
    HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / kStringsPerBlock + 1),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (block == nullptr) return std::wstring();
    HGLOBAL loaded = LoadResource(module, block);
    const auto* entry = static_cast<const WCHAR*>(LockResource(loaded));
    if (entry == nullptr) return std::wstring();
    // SizeofResource counts bytes, while end is in UTF-16 units.
    const WCHAR* end = entry + SizeofResource(module, block) / sizeof(WCHAR);
    // Each string before the wanted one is skipped by its length word plus one. For id 35, block 3
    // is loaded and three strings (ids 32 to 34) are skipped, leaving the entry of id 35.
    for (UINT index = 0; index < id % kStringsPerBlock; ++index) {
        // Every step is bounded by end, so a block shorter than its counts claim gives empty text
        // rather than a read past it.
        if (entry >= end) return std::wstring();
        entry += 1 + *entry;
    }
    if (entry >= end) return std::wstring();
    size_t length = *entry;
    if (entry + 1 + length > end) return std::wstring();
    // Truncation only happens once the whole text is known to lie within the block; a length word
    // of 300 yields the first 255 characters.
    if (length > kMaxTextLength) length = kMaxTextLength;
    return std::wstring(reinterpret_cast<const wchar_t*>(entry + 1), length);
}

UINT ProcessStatusTextId(uint32_t status) {
    switch (status) {
        case kStatusNotProcessed: return IDS_STR_LOG_UNDO;
        // Both skip statuses share one text.
        case kStatusSkipped:
        case kStatusSkippedOther: return IDS_STR_LOG_IGNORE;
        case kStatusCleaned: return IDS_STR_LOG_CLEAR;
        case kStatusDeleted: return IDS_STR_LOG_DELETE;
        case kStatusCleanAtRestart: return IDS_STR_LOG_REBOOT_DEL;
        case kStatusDeleteAtRestart: return IDS_STR_LOG_REBOOT_CLEAR;
        case kStatusRenamed: return IDS_STR_LOG_RENAME_FILE;
        case kStatusQuarantined: return IDS_STR_LOG_QUARANTINE_SUCCEED;
        case kStatusQuarantineAtRestart: return IDS_STR_LOG_QUARANTINE_REBOOT_SUCCEED;
        case kStatusUnknownFailure: return IDS_STR_LOG_UNERROR;
        case kStatusCleanFailed: return IDS_STR_LOG_CLEAR_FAILED;
        case kStatusDeleteFailed: return IDS_STR_LOG_DELETE_FAILED;
        case kStatusCleanAtRestartFailed: return IDS_STR_LOG_REBOOT_DEL_FAILED;
        case kStatusDeleteAtRestartFailed: return IDS_STR_LOG_REBOOT_CLEAR_FAILED;
        case kStatusRenameFailed: return IDS_STR_LOG_RENAME_FILE_FAILED;
        case kStatusQuarantineFailed: return IDS_STR_LOG_QUARANTINE_FAILED;
        case kStatusQuarantineAtRestartFailed: return IDS_STR_LOG_QUARANTINE_REBOOT_FAILED;
        default: return IDS_STR_LOG_UNKNOW_TYPE;
    }
}

std::wstring LoadProcessStatusText(uint32_t status) { return LoadEventLogText(ProcessStatusTextId(status)); }

}  // namespace zel
