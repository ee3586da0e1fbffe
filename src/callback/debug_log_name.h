// Names from outside (an engine's object, a file) as the debug log writes them. The log
// is one entry a line, its fields apart by tabs: a name is written so that it can neither
// end its line nor add a field. Its UTF-8 bytes stay as they are, but for '%' and every
// control character (C0, DEL, C1) and the line and paragraph separators (U+2028,
// U+2029), whose bytes are written as "%XX" (upper-case hexadecimal). Reading it back is
// the exact inverse: each run of "%XX" is those bytes.
#pragma once

#include <string>

namespace zel {

// The name in the debug log's form; "" for a null name.
std::string DebugLogName(const wchar_t* name);

}  // namespace zel
