// GUID text as the registry and the wire carry it: 36 upper-case hex digits in the
// groups 8-4-4-4-12, no braces.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>

namespace zel {

// Appends the GUID text to the stream; the stream's base is decimal afterwards.
void WriteGuidText(std::wostream& out, const GUID& guid);

std::wstring GuidText(const GUID& guid);

}  // namespace zel
