// The texts of the virus-handling event log, read from this module's string table in
// Simplified Chinese (language 2052) whatever the thread's UI language.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "resources/event_log_text_ids.h"

namespace zel {

// The text of one string-table id, at most 255 characters; empty when it is missing.
std::wstring LoadEventLogText(UINT id);

// The id of the text that names a process status (IDS_STR_LOG_UNKNOW_TYPE for any
// status without a text of its own).
UINT ProcessStatusTextId(uint32_t status);

std::wstring LoadProcessStatusText(uint32_t status);

}  // namespace zel
