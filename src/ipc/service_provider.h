// The life cycle a host drives on a service provider it created from a plug-in library
// (QorDllGetClassObject with this interface's IID): initialise, start (announce the
// services), stop, uninitialise, then the last Release.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace zel {

// {23031722-F263-4074-80FB-5F766AEC49C1}
constexpr IID kIID_IZelServiceProvider = {0x23031722, 0xF263, 0x4074, {0x80, 0xFB, 0x5F, 0x76, 0x6A, 0xEC, 0x49, 0xC1}};

struct IZelServiceProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;
    virtual HRESULT STDMETHODCALLTYPE Uninitialize() = 0;
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};

}  // namespace zel
