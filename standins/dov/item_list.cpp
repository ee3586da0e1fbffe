/*
 * Implements the trusted-extension and trusted-path list objects. Each keeps an in-memory vector
 * of texts that is loaded from and saved to a per-kind data file, grown by Add, emptied by
 * ClearAll and walked with one cursor by GetFirst and GetNext. Every interface method first passes
 * a failure point keyed by Component() and its own slot.
 */
#include "item_list.h"

#include "engine_paths.h"
#include "failure_injection.h"
#include "base/boundary_guard.h"
#include "text.h"

namespace zel::dov {
namespace {

// A text the list file can hold as it is: a line break would split it into two items,
// and half of a surrogate pair has no UTF-8 form.
bool StorableItem(const std::wstring& item) {
    if (item.empty() || item.find_first_of(L"\r\n") != std::wstring::npos) return false;
    for (size_t i = 0; i < item.size(); ++i) {
        const wchar_t c = item[i];
        // A high surrogate followed by a low one is a valid pair, and both are skipped. Any other
        // surrogate, such as a lone 0xD83D, makes the item unstorable.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < item.size() && item[i + 1] >= 0xDC00 && item[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::wstring ListFile(ItemListKind kind) {
    return DataFile(kind == ItemListKind::Extensions ? L"trusted_extensions.lst" : L"trusted_paths.lst");
}

}  // namespace

bool LoadItemList(ItemListKind kind, std::vector<std::wstring>* loaded) {
    // Items are gathered apart and moved in only at the end, so a failed read leaves *loaded as it
    // was.
    std::vector<std::wstring> items;
    std::string bytes;
    if (!ReadFileContentOrNothing(ListFile(kind), bytes)) return false;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Both LF and CRLF line ends are read, and empty lines are dropped: "a\r\n\r\nb" loads as
        // a and b.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) items.push_back(FromUtf8(line));
        start = end + 1;
    }
    *loaded = std::move(items);
    return true;
}

void* ItemList::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown) return static_cast<Dov::IDovExtendFilter*>(this);
    if (iid == Dov::IID_IDovExtendFilter) return static_cast<Dov::IDovExtendFilter*>(this);
    if (iid == Dov::IID_IDovPathNameFilter) return static_cast<Dov::IDovPathNameFilter*>(this);
    return nullptr;
}

HRESULT ItemList::Load() {
    DOV_FAILURE_POINT(Component(), 6);
    return GuardBoundary([&] {
        // A list that cannot be read whole is not loaded: saved again, it would lose the rest.
        if (!LoadItemList(kind_, &items_)) return HRESULT_FROM_WIN32(GetLastError());
        cursor_ = 0;
        return S_OK;
    });
}

HRESULT ItemList::Save() {
    DOV_FAILURE_POINT(Component(), 10);
    return GuardBoundary([&] {
        std::string bytes;
        // Every item, the last included, ends with CRLF.
        for (const std::wstring& item : items_) bytes += ToUtf8(item) + "\r\n";
        return ReplaceFileContent(ListFile(kind_), bytes) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    });
}

HRESULT ItemList::Add(const wchar_t* text) {
    DOV_FAILURE_POINT(Component(), 13);
    if (text == nullptr) return E_POINTER;
    return GuardBoundary([&] {
        std::wstring item(text);
        if (!StorableItem(item)) return E_INVALIDARG;
        items_.push_back(std::move(item));
        return S_OK;
    });
}

HRESULT ItemList::ClearAll() {
    DOV_FAILURE_POINT(Component(), 15);
    items_.clear();
    cursor_ = 0;
    return S_OK;
}

HRESULT ItemList::GetFirst(const wchar_t** text) {
    DOV_FAILURE_POINT(Component(), 16);
    cursor_ = 0;
    return Current(text);
}

HRESULT ItemList::GetNext(const wchar_t** text) {
    DOV_FAILURE_POINT(Component(), 17);
    // The cursor stops at the end, so further calls keep giving a null text with S_OK.
    if (cursor_ < items_.size()) ++cursor_;
    return Current(text);
}

HRESULT ItemList::Current(const wchar_t** text) {
    if (text == nullptr) return E_POINTER;
    *text = cursor_ < items_.size() ? items_[cursor_].c_str() : nullptr;
    return S_OK;
}

}  // namespace zel::dov
