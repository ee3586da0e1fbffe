// Small text rules on the paths of scanned objects: stream names, the engine's container
// notation, and the case-insensitive comparisons that the threat records use.
#pragma once

#include <string>

namespace zel {

// True when a ':' follows the last '\' or '/' of the name (a stream of a file); false
// for a null or empty name and for a name without any separator.
bool HasColonInLastComponent(const wchar_t* name);

// The engine writes a container's member as "archive\<member>\inner"; the readable form
// drops a separator directly before '<' and one directly after '>'.
std::wstring NormalizeContainerPath(const std::wstring& path);

// The platform's case-insensitive order and equality of wide strings (StrCmpIW).
bool NoCaseEqual(const std::wstring& a, const std::wstring& b);
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

// Replaces A to Z by a to z; every other character stays.
std::wstring AsciiLower(std::wstring text);

}  // namespace zel
