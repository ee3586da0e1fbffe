// The host name-info service's method, resolved through zel_base_get_system_method on
// first use and kept for the life of the process; a failed resolution is tried again by
// the next call.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zel {

// Calls "zel_nameinfo_query" of "QNameInfoSys" with the four values unchanged and answers
// its result; 0xE0000010 when zel_base_get_system_method is unbound (or wrote no method);
// the failure code of zel_base_get_system_method otherwise.
HRESULT QueryNameInfo(uint32_t context, const wchar_t* path, void* record, uint32_t reserved);

}  // namespace zel
