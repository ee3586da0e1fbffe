#include "host/qorcom_library.h"

#include "host/library_locator.h"

namespace zel {

namespace {
constexpr wchar_t kQorComFileName[] = L"qorcom.dll";
constexpr int kRequiredSlots[] = {kQorCoCreateInstance, kQorCoInitialize, kQorCoUninitialize};
}  // namespace

const char* const kQorComEntryNames[kQorComSlotCount] = {
    "QorCoCreateInstance",  "QorCoInitialize",       "QorCoUninitialize",      "QorFreeLib",
    "QorFreeLibEx",         "QorFreeUnusedLib",      "QorCanUnLoadAllLibNow",  "QorRegisterServer",
    "QorUnRegisterServer",  "QorRegisterServerEx",   "QorUnRegisterServerEx",  "QorCoTaskMemAlloc",
    "QorCoTaskMemFree",     "QorCoGetMalloc",        "QorCoGetLibraryPath",    "QorInitConfigData",
    "QorCoLoadLibrary",     nullptr,                 "QorCoProgIDFromCLSID",   "QorCoBuildVersion",
    "QorGetPropertyCLSID",  "QorSetCLSIDProperty",   "QorCoCLSIDFromProgID",   "QorFreeLibExW",
    "QorRegisterServerW",   "QorRegisterServerExW",  "QorUnRegisterServerExW", "QorCoGetLibraryPathW",
    "QorCoProgIDFromCLSIDW", "QorCoCLSIDFromProgIDW", "QorCoLoadLibraryW",
};

QorComLibraryImpl::QorComLibraryImpl() {
    HMODULE hostCopy = GetModuleHandleW(kQorComFileName);
    if (hostCopy != nullptr && BindFrom(hostCopy)) module_ = hostCopy;
}

QorComLibraryImpl::~QorComLibraryImpl() {
    CriticalSectionLock hold(lock_);
    Unbind();
}

HRESULT QorComLibraryImpl::Load(bool preferRegistered) {
    CriticalSectionLock hold(lock_);
    if (module_ != nullptr) return 1;
    HMODULE module = GetModuleHandleW(kQorComFileName);
    UniqueModule loaded;
    if (module == nullptr) {
        loaded.reset(LocateAndLoadLibrary(kQorComFileName, preferRegistered));
        if (!loaded) return 0;
        module = loaded.get();
    }
    if (!BindFrom(module)) return 0;  // a module loaded for it is released with `loaded`
    module_ = module;
    ownModule_ = std::move(loaded);
    return 0;
}

void QorComLibraryImpl::Unload() {
    CriticalSectionLock hold(lock_);
    Unbind();
}

bool QorComLibraryImpl::BindFrom(HMODULE module) {
    if (module == nullptr) return false;
    for (int slot : kRequiredSlots) {
        slots_[slot] = GetProcAddress(module, kQorComEntryNames[slot]);
        if (slots_[slot] == nullptr) {
            for (FARPROC& entry : slots_) entry = nullptr;
            return false;
        }
    }
    for (int slot = 0; slot < kQorComSlotCount; ++slot) {
        if (kQorComEntryNames[slot] != nullptr && slots_[slot] == nullptr) {
            slots_[slot] = GetProcAddress(module, kQorComEntryNames[slot]);
        }
    }
    return true;
}

void QorComLibraryImpl::Unbind() {
    for (FARPROC& entry : slots_) entry = nullptr;
    module_ = nullptr;
    ownModule_.reset();
}

}  // namespace zel
