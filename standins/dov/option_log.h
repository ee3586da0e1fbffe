// The log behind public/dov_option_log.h.
#pragma once

#include <windows.h>

#include <string>

namespace zel::dov {

void RecordManagerOption(const char* manager, DWORD scope, const wchar_t* key, const wchar_t* value);
std::wstring ManagerOptionLog(const char* manager);
void ClearManagerOptionLog();

}  // namespace zel::dov
