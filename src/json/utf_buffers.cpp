#include "json/utf_buffers.h"

#include <windows.h>

namespace zel {

// A size query of 0 cannot happen for a valid pointer; it leaves an empty text.

Utf16ToUtf8Buffer::Utf16ToUtf8Buffer(const wchar_t* text) {
    if (text == nullptr) return;
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        Reserve(1)[0] = '\0';
        return;
    }
    WideCharToMultiByte(CP_UTF8, 0, text, -1, Reserve(static_cast<std::size_t>(needed)), needed,
                        nullptr, nullptr);
}

Utf8ToUtf16Buffer::Utf8ToUtf16Buffer(const char* text) {
    if (text == nullptr) return;
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (needed <= 0) {
        Reserve(1)[0] = L'\0';
        return;
    }
    MultiByteToWideChar(CP_UTF8, 0, text, -1, Reserve(static_cast<std::size_t>(needed)), needed);
}

}  // namespace zel
