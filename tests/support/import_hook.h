// Replaces one imported function of a loaded module (its import address table entry),
// so a test can see the exact arguments the module passes to the system.
#pragma once

#include <windows.h>

#include <cstring>

namespace zel {

class ImportHook {
public:
    // Walks the module's import descriptors for one whose DLL name matches case-insensitively. It
    // then pairs the name thunks (OriginalFirstThunk) with the address slots (FirstThunk) index by
    // index. The first by-name import equal to function (case-sensitive) has its slot saved and
    // overwritten. When nothing matches, slot_ stays null and Installed() is false.
    ImportHook(HMODULE module, const char* dll, const char* function, void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(module);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // Imports by ordinal carry no name to compare, so they are skipped, but names and
                // slots still advance together so their indices stay paired.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
                slot_ = &slots->u1.Function;
                original_ = *slot_;
                Write(reinterpret_cast<decltype(original_)>(replacement));
                return;
            }
        }
    }
    // Puts the saved address back only when the constructor found a slot.
    ~ImportHook() {
        if (slot_ != nullptr) Write(original_);
    }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool Installed() const { return slot_ != nullptr; }

private:
    // Makes the slot's page writable for the one store, then restores the protection that the
    // first VirtualProtect reported in old.
    void Write(decltype(IMAGE_THUNK_DATA::u1.Function) value) {
        DWORD old = 0;
        VirtualProtect(slot_, sizeof(*slot_), PAGE_READWRITE, &old);
        *slot_ = value;
        VirtualProtect(slot_, sizeof(*slot_), old, &old);
    }

    decltype(IMAGE_THUNK_DATA::u1.Function)* slot_ = nullptr;
    decltype(IMAGE_THUNK_DATA::u1.Function) original_ = 0;
};

}  // namespace zel
