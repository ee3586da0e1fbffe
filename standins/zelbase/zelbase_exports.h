// Every export of the stand-in: C names (no decoration), standard calling convention.
#pragma once

#include <windows.h>

#define ZELBASE_EXPORT __declspec(dllexport) HRESULT __stdcall
