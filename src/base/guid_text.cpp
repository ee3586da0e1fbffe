/*
 * Writes a GUID as zero-padded upper-case hex in groups 8-4-4-4-12, to a caller's wide stream or
 * into a new string.
 */
#include "base/guid_text.h"

#include <iomanip>
#include <sstream>

namespace zel {

void WriteGuidText(std::wostream& out, const GUID& guid) {
    const wchar_t oldFill = out.fill(L'0');
    out << std::uppercase << std::hex
        << std::setw(8) << static_cast<unsigned long>(guid.Data1) << L'-'
        << std::setw(4) << static_cast<unsigned>(guid.Data2) << L'-'
        << std::setw(4) << static_cast<unsigned>(guid.Data3) << L'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) out << L'-';
        // Widened to unsigned so each byte prints as two hex digits, not as a character; setw
        // lasts one insertion, so it is repeated.
        out << std::setw(2) << static_cast<unsigned>(guid.Data4[i]);
    }
    out.fill(oldFill);
    out << std::nouppercase << std::dec;
}

std::wstring GuidText(const GUID& guid) {
    std::wostringstream out;
    WriteGuidText(out, guid);
    return out.str();
}

}  // namespace zel
