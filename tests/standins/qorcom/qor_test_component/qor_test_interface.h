// The one interface of the test component that the runtime tests create.
#pragma once

#include <windows.h>
#include <unknwn.h>

// {7D1C4E0A-5B2F-4C61-9A3E-0F1B2C3D4E5F}
constexpr CLSID kQorTestClsid = {0x7D1C4E0A, 0x5B2F, 0x4C61, {0x9A, 0x3E, 0x0F, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
// {7D1C4E0B-5B2F-4C61-9A3E-0F1B2C3D4E5F}
constexpr IID kIQorTestThing = {0x7D1C4E0B, 0x5B2F, 0x4C61, {0x9A, 0x3E, 0x0F, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
constexpr char kQorTestProgId[] = "Qor.TestThing.1";
constexpr LONG kQorTestAnswer = 42;

struct IQorTestThing : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Answer(LONG* value) = 0;
};
