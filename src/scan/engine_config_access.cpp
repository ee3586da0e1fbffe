/*
 * Copies texts that the engine returns in CoTaskMem allocations into std::wstring, freeing each
 * allocation on every path.
 */
#include "scan/engine_config_access.h"

#include <objbase.h>

#include <memory>

namespace zel {
namespace {

struct CoTaskMemFreer {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using EngineText = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// A success that hands out no text reads as an empty text.
HRESULT TakeText(HRESULT hr, wchar_t* raw, std::wstring& text) {
    // Ownership is taken before the result is checked, so an allocation handed out along with a
    // failure code is freed too.
    const EngineText owned(raw);
    if (FAILED(hr)) return hr;
    text.assign(owned ? owned.get() : L"");
    // Any success, including a positive code, is answered as 0.
    return 0;
}

}  // namespace

HRESULT GetConfigText(Dov::IDovConfig& config, const wchar_t* key, std::wstring& text) {
    wchar_t* raw = nullptr;
    const HRESULT hr = config.GetValue(key, &raw);
    return TakeText(hr, raw, text);
}

HRESULT GetScopedConfigText(Dov::IDovConfig& config, DWORD scope, const wchar_t* key, std::wstring& text) {
    wchar_t* raw = nullptr;
    const HRESULT hr = config.GetScopedValue(scope, key, &raw);
    return TakeText(hr, raw, text);
}

}  // namespace zel
