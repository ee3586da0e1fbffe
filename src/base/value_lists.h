// The list and map types that records and their JSON binders share: they need nothing
// but the standard library and GUID.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace zel {

using WStringArray = std::vector<std::wstring>;
using GuidArray = std::vector<GUID>;

// Signed 32-bit keys to unsigned 32-bit counts.
using IntUIntMap = std::map<int, unsigned int>;

}  // namespace zel
