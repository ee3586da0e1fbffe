// The order of every GUID-keyed map: the 16 stored bytes compared as unsigned bytes,
// in memory order (so Data1..Data3 compare by their low byte first, unlike GUID text).
#pragma once

#include <windows.h>

#include <cstring>

namespace zel {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

}  // namespace zel
