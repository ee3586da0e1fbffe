// Small text helpers of the engine.
#pragma once

#include <string>

namespace zel::dov {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// Case-insensitive comparison the way Windows compares file names.
bool SameName(const std::wstring& a, const std::wstring& b);
// True when path is prefix itself or lies below it (prefix ends at a separator).
bool IsSameOrBelow(const std::wstring& path, const std::wstring& prefix);
// The local time as "YYYY-MM-DD hh:mm:ss", as the index and the logs write it.
std::string LocalTimeText();
// Copies text into memory from CoTaskMemAlloc; null for an allocation failure.
wchar_t* CoTaskCopy(const std::wstring& text);

}  // namespace zel::dov
