// The platform: the engine's entry object. It starts and ends the engine and hands out
// its components and the objects of its classes.
#pragma once

#include <memory>

#include "com_object.h"
#include "engine_core.h"
#include "engine/dov_engine.h"

namespace zel::dov {

class Platform final : public ComObject<Platform, Dov::IDovPlatform> {
public:
    Platform();
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE Init(DWORD word1, DWORD word2, DWORD word3, DWORD word4) override;
    HRESULT STDMETHODCALLTYPE Uninit(DWORD word) override;
    HRESULT STDMETHODCALLTYPE CreateObject(const char* progId, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetComponent(REFIID iid, void** component) override;

private:
    std::shared_ptr<EngineCore> core_;
    ComPtr<IUnknown> taskManager_;
    ComPtr<IUnknown> lightTaskManager_;
    ComPtr<IUnknown> config_;
    ComPtr<IUnknown> updateControl_;
};

// The engine's classes by ProgID (the item lists), for CreateObject and the exports.
HRESULT CreateItemList(const char* progId, REFIID iid, void** object);

}  // namespace zel::dov
