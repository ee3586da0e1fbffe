/*
 * Fakes of the engine's scan object and of the records it can carry, each answering from public
 * fields a test fills in. Each interface method first asks For with its slot number and returns
 * any nonzero code that gives back, then checks its out pointer, then answers. FakeScanObject owns
 * four record holders (process, trust, cloud verdict, file format), and QueryRecord hands one out
 * only when its present flag is set. Setters log each (slot, value) in setterCalls and write the
 * matching info word. Strings handed out as pointers are kept in members, so the pointers outlast
 * the call that set them.
 */
#include "support/engine_kit/fake_scan_object.h"

#include <objbase.h>

#include <cstring>

namespace zel::engine_kit {

FakeProcessInfo::FakeProcessInfo(FakeScanObject& owner) : FakeHolder(owner, Dov::IID_IDovProcessInfo) {
    record.size = sizeof(Dov::ProcessInfoRecord);
}

void FakeProcessInfo::SetPath(const std::wstring& path) {
    // path_ keeps the text that record.path points into, until the next SetPath replaces it.
    path_ = path;
    record.path = path_.c_str();
}

HRESULT FakeProcessInfo::GetInfo(const Dov::ProcessInfoRecord** out) {
    if (HRESULT code = For(5)) return code;
    if (out == nullptr) return E_POINTER;
    *out = nullRecord ? nullptr : &record;
    return S_OK;
}

HRESULT FakeProcessInfo::IsMemberOf(const wchar_t* containerName, BOOL* isMember) {
    if (HRESULT code = For(14)) return code;
    if (isMember == nullptr) return E_POINTER;
    // Every name asked about is logged, a null one as an empty string.
    askedContainers.push_back(containerName != nullptr ? containerName : L"");
    *isMember = containerName != nullptr && !container.empty() && lstrcmpiW(container.c_str(), containerName) == 0;
    return S_OK;
}

HRESULT FakeProcessInfo::GetMemberState(DWORD* state) {
    if (HRESULT code = For(15)) return code;
    if (state == nullptr) return E_POINTER;
    *state = memberState;
    return S_OK;
}

HRESULT FakeProcessInfo::GetOwnName(wchar_t** name) {
    if (HRESULT code = For(16)) return code;
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    // An empty ownName answers S_OK with a null name.
    if (ownName.empty()) return S_OK;
    // The count includes the terminator, so "abc" needs 4 * 2 = 8 bytes. The copy is allocated
    // with CoTaskMemAlloc, so CoTaskMemFree releases it.
    const size_t bytes = (ownName.size() + 1) * sizeof(wchar_t);
    *name = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (*name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*name, ownName.c_str(), bytes);
    return S_OK;
}

FakeTrustInfo::FakeTrustInfo(FakeScanObject& owner) : FakeHolder(owner, Dov::IID_IDovTrustInfo) {
    record.size = sizeof(Dov::TrustInfoRecord);
}

HRESULT FakeTrustInfo::GetInfo(const Dov::TrustInfoRecord** out) {
    if (HRESULT code = For(5)) return code;
    if (out == nullptr) return E_POINTER;
    *out = nullRecord ? nullptr : &record;
    return S_OK;
}

FakeCloudVerdict::FakeCloudVerdict(FakeScanObject& owner) : FakeHolder(owner, Dov::IID_IDovCloudVerdict) {
    record.size = sizeof(Dov::CloudVerdictRecord);
}

void FakeCloudVerdict::SetVirusName(const std::wstring& name) {
    virusName_ = name;
    record.virusName = virusName_.c_str();
}

HRESULT FakeCloudVerdict::GetInfo(const Dov::CloudVerdictRecord** out) {
    if (HRESULT code = For(5)) return code;
    if (out == nullptr) return E_POINTER;
    *out = nullRecord ? nullptr : &record;
    return S_OK;
}

FakeFileFormat::FakeFileFormat(FakeScanObject& owner) : FakeHolder(owner, Dov::IID_IDovFileFormat) {
    record.size = sizeof(Dov::FileFormatRecord);
}

HRESULT FakeFileFormat::GetInfo(const Dov::FileFormatRecord** out) {
    if (HRESULT code = For(5)) return code;
    if (out == nullptr) return E_POINTER;
    *out = nullRecord ? nullptr : &record;
    return S_OK;
}

HRESULT FakeFileFormat::GetLinkedObject(Dov::IDovScanObject** out) {
    if (HRESULT code = For(13)) return code;
    if (out == nullptr) return E_POINTER;
    *out = linked.get();
    // The caller gets its own reference, while linked keeps the fake's.
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
}

FakeScanObject::FakeScanObject(DWORD kind, const std::wstring& name)
    : process(*this), trust(*this), cloud(*this), format(*this) {
    info.size = sizeof(Dov::ScanObjectInfo);
    info.kind = kind;
    SetName(name);
}

void* FakeScanObject::FindInterface(REFIID iid) {
    // Only IUnknown and IDovScanTarget are found here.
    if (iid == IID_IUnknown || iid == Dov::IID_IDovScanTarget) return static_cast<Dov::IDovScanTarget*>(this);
    return nullptr;
}

const wchar_t* FakeScanObject::Keep(const std::wstring& text) {
    // The lock guards texts_ for callers on several threads. Nothing is removed from texts_, so a
    // text handed out before is still stored.
    std::lock_guard<std::mutex> hold(lock_);
    texts_.push_back(text);
    return texts_.back().c_str();
}

void FakeScanObject::SetName(const std::wstring& name) { info.name = Keep(name); }
void FakeScanObject::SetVirusName(const std::wstring& name) { info.virusName = Keep(name); }

HRESULT FakeScanObject::GetView(REFIID iid, void** out) {
    if (HRESULT code = For(3)) return code;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != Dov::IID_IDovScanTarget) return E_NOINTERFACE;
    // A view set by the test is answered in place of this object.
    Dov::IDovScanTarget* answer = view ? view.get() : static_cast<Dov::IDovScanTarget*>(this);
    answer->AddRef();
    *out = answer;
    return S_OK;
}

HRESULT FakeScanObject::GetInfo(const Dov::ScanObjectInfo** out) {
    if (HRESULT code = For(5)) return code;
    if (out == nullptr) return E_POINTER;
    *out = &info;
    return S_OK;
}

HRESULT FakeScanObject::SetInfo(DWORD kind, DWORD, const wchar_t* name) {
    if (HRESULT code = For(6)) return code;
    setterCalls.push_back({6, kind});
    info.kind = kind;
    if (name != nullptr) SetName(name);
    return S_OK;
}

HRESULT FakeScanObject::SetResultCode(HRESULT code, DWORD) {
    if (HRESULT failure = For(10)) return failure;
    // The HRESULT is logged as a DWORD under slot 10.
    setterCalls.push_back({10, static_cast<DWORD>(code)});
    info.resultCode = code;
    return S_OK;
}

HRESULT FakeScanObject::Setter(int slot, DWORD value, DWORD& word) {
    // When For gives a failure for the slot, the call is neither logged nor applied to the word.
    if (HRESULT code = For(slot)) return code;
    setterCalls.push_back({slot, value});
    word = value;
    return S_OK;
}

HRESULT FakeScanObject::SetHoldValue(DWORD value) { return Setter(11, value, info.holdValue); }
HRESULT FakeScanObject::SetContextValue(DWORD value) { return Setter(12, value, info.contextValue); }
HRESULT FakeScanObject::SetAllowedActions(DWORD value) { return Setter(13, value, info.allowedActions); }
HRESULT FakeScanObject::SetAllowedActionsB(DWORD value) { return Setter(15, value, info.allowedActionsB); }
HRESULT FakeScanObject::SetSkipBits(DWORD value) { return Setter(16, value, info.skipBits); }
HRESULT FakeScanObject::SetActionFlags(DWORD value) { return Setter(17, value, info.actionFlags); }

HRESULT FakeScanObject::QueryRecord(REFIID iid, void** holder, DWORD) {
    if (HRESULT code = For(19)) return code;
    if (holder == nullptr) return E_POINTER;
    *holder = nullptr;
    IUnknown* answer = nullptr;
    // A holder that is not present leaves *holder null, and the call still answers S_OK rather
    // than an error.
    if (iid == Dov::IID_IDovProcessInfo && process.present) answer = static_cast<Dov::IDovProcessInfo*>(&process);
    if (iid == Dov::IID_IDovTrustInfo && trust.present) answer = static_cast<Dov::IDovTrustInfo*>(&trust);
    if (iid == Dov::IID_IDovCloudVerdict && cloud.present) answer = static_cast<Dov::IDovCloudVerdict*>(&cloud);
    if (iid == Dov::IID_IDovFileFormat && format.present) answer = static_cast<Dov::IDovFileFormat*>(&format);
    if (answer != nullptr) {
        answer->AddRef();
        *holder = answer;
    }
    return S_OK;
}

}  // namespace zel::engine_kit
