// What the stand-in engine's task managers were told, for tests of the engine's users:
// every SetOption and SetScopedOption call of the task manager ("TaskManager") and of
// the light task manager ("LightTaskManager") of any platform of the process, in order.
//
// DovManagerOptionLog(manager, buffer, size) writes one line per call, "<scope>\t<key>\t
// <value>\n" (scope "*" when unscoped), NUL-terminated, when size (characters) allows,
// and answers the characters needed with the NUL. DovClearManagerOptionLog empties it.
#pragma once

#include <windows.h>

extern "C" {
typedef DWORD(__stdcall* DovManagerOptionLogFn)(const char* manager, wchar_t* buffer, DWORD size);
typedef void(__stdcall* DovClearManagerOptionLogFn)();
}

inline constexpr char kDovManagerOptionLogExport[] = "DovManagerOptionLog";
inline constexpr char kDovClearManagerOptionLogExport[] = "DovClearManagerOptionLog";
