// A client callback that does nothing with what the engine reports: the floor against
// which benchmarks measure a real callback, and the base of a test's callback that heeds
// one event. Not reference counted: it lives on the stack of a scan that is closed before
// it goes.
#pragma once

#include "engine/dov_engine.h"

namespace zel::engine_kit {

class EmptyCallback : public Dov::IDovScanCallBack, public Dov::IDovNetDetectCallBack {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT, DWORD, DWORD, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject**, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD, DWORD) override { return S_OK; }
};

}  // namespace zel::engine_kit
