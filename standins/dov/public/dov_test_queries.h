// What integration tests may ask the stand-in engine about its state: the number of
// tasks created and not yet closed, over every platform of the process (export
// DovOpenTaskCount).
#pragma once

#include <windows.h>

extern "C" {
typedef LONG(__stdcall* DovOpenTaskCountFn)();
}

inline constexpr char kDovOpenTaskCountExport[] = "DovOpenTaskCount";
