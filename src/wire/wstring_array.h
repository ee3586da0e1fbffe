// A list of wide strings; on the wire a JSON array of UTF-8 strings.
#pragma once

#include <string>
#include <vector>

namespace zel {

using WStringArray = std::vector<std::wstring>;

}  // namespace zel
