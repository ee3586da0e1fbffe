// The trusted-extension and trusted-path lists: a persistent list of texts per list
// kind, one UTF-8 line per text in a file of the data folder.
#pragma once

#include <string>
#include <vector>

#include "com_object.h"
#include "engine/dov_components.h"

namespace zel::dov {

enum class ItemListKind { Extensions, Paths };

// The stored texts of a list (none when none were saved); false, and the texts left as
// they were, when the list cannot be read whole.
bool LoadItemList(ItemListKind kind, std::vector<std::wstring>* items);

class ItemList final : public ComObject<ItemList, Dov::IDovExtendFilter, Dov::IDovPathNameFilter> {
public:
    explicit ItemList(ItemListKind kind) : kind_(kind) {}
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE Load() override;
    HRESULT STDMETHODCALLTYPE Save() override;
    HRESULT STDMETHODCALLTYPE Add(const wchar_t* text) override;
    HRESULT STDMETHODCALLTYPE ClearAll() override;
    HRESULT STDMETHODCALLTYPE GetFirst(const wchar_t** text) override;
    HRESULT STDMETHODCALLTYPE GetNext(const wchar_t** text) override;

private:
    const char* Component() const { return kind_ == ItemListKind::Extensions ? "ExtendFilter" : "PathNameFilter"; }
    HRESULT Current(const wchar_t** text);

    const ItemListKind kind_;
    std::vector<std::wstring> items_;
    size_t cursor_ = 0;
};

}  // namespace zel::dov
