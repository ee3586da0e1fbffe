// A scanned object as the engine hands it to the callbacks, with every record settable:
// the tests build the engine's reports case by case. The object is its own
// IDovScanTarget view; its reference count shows what the callback still holds.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <string>

#include "module/win_handles.h"
#include "scan/dov_callbacks.h"

namespace zel::test {

class FakeScanObject;
using FakeRef = ComRef<FakeScanObject>;

// A minimal COM-style reference count shared by the scan object and its record holders;
// QueryInterface answers nothing, so views are reached only through GetView and QueryRecord.
template <class Interface>
class RefCounted : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    // Deletes at zero through the protected virtual destructor, so a holder or object is destroyed
    // whole; returns the count after the decrement.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    // Lets a test read how many references are still out, for example what the callback kept after
    // a scan.
    LONG Refs() const { return refs_; }

protected:
    virtual ~RefCounted() = default;

private:
    // Starts at one: the reference of whoever called new, so no AddRef is needed right after
    // construction.
    volatile LONG refs_ = 1;
};

class FakeScanObject final : public RefCounted<Dov::IDovScanTarget> {
public:
    // The constructor is private, so Make is how a test gets an object; GetInfo later points
    // info.name at this name.
    static FakeRef Make(DWORD kind, const std::wstring& name) {
        FakeRef object(new FakeScanObject());
        object->info.kind = kind;
        object->name = name;
        return object;
    }

    Dov::ScanObjectInfo info{72, 0, 0, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::wstring name;
    std::optional<std::wstring> virus;

    // Records; a record left empty makes QueryRecord answer no holder.
    std::optional<Dov::ProcessInfoRecord> process;
    std::wstring processPath;
    // Answered by IsMemberOf whatever path is asked about.
    BOOL memberOfCurrentFile = TRUE;
    DWORD memberState = 0;
    std::optional<std::wstring> ownName;
    std::optional<Dov::TrustInfoRecord> trust;
    std::optional<Dov::CloudVerdictRecord> cloud;
    std::wstring cloudVirus;
    std::optional<Dov::FileFormatRecord> format;
    // Handed out by the format holder's GetLinkedObject with a reference of its own.
    FakeRef linked;  // the format record's linked object

    // Failures to inject.
    HRESULT getInfoResult = S_OK;
    // A failing code here fails every QueryRecord; failingRecord fails only the record whose IID
    // matches, with E_FAIL.
    HRESULT queryRecordResult = S_OK;
    std::optional<IID> failingRecord;

    // What the callback set on the object.
    HRESULT lastResultCode = 0;
    DWORD allowedActionsSet = 0;
    int setInfoCalls = 0;

    // The record's path stays null here; the process holder points it at processPath on each
    // GetInfo, and an empty path gives null.
    void SetProcess(DWORD actionBits, DWORD planned, const std::wstring& path) {
        process = Dov::ProcessInfoRecord{16, actionBits, planned, nullptr};
        processPath = path;
    }
    void SetTrust(DWORD verdict, DWORD size = 20) { trust = Dov::TrustInfoRecord{size, verdict, {0, 0, 0}}; }
    // The virus name is handled like the process path: the cloud holder sets the record's pointer
    // on each GetInfo, null when empty.
    void SetCloud(DWORD verdict, DWORD status, const std::wstring& virusName, DWORD size = 36) {
        cloud = Dov::CloudVerdictRecord{size, verdict, 0, 0, nullptr, status, {0, 0, 0}};
        cloudVirus = virusName;
    }
    void SetFormat(DWORD formatClass, DWORD wrapperClass = 0, DWORD membersComplete = 1, DWORD outerClass = 0) {
        Dov::FileFormatRecord record{};
        record.size = 48;
        record.formatClass = formatClass;
        record.outerClass = outerClass;
        record.wrapperClass = wrapperClass;
        record.membersComplete = membersComplete;
        format = record;
    }

    // Only IDovScanTarget is answered, with a reference added for the caller to release; any other
    // IID leaves view untouched.
    HRESULT STDMETHODCALLTYPE GetView(REFIID iid, void** view) override {
        if (iid != Dov::IID_IDovScanTarget) return E_NOINTERFACE;
        AddRef();
        *view = static_cast<Dov::IDovScanTarget*>(this);
        return S_OK;
    }
    // The name pointers are refreshed on every call, so a test that changes name or virus between
    // calls is seen; on an injected failure the out pointer is null but the injected code is
    // returned.
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ScanObjectInfo** out) override {
        info.name = name.c_str();
        info.virusName = virus ? virus->c_str() : nullptr;
        *out = SUCCEEDED(getInfoResult) ? &info : nullptr;
        return getInfoResult;
    }
    // A null name is kept as an empty string, and each call is counted for tests that check
    // whether the callback renamed.
    HRESULT STDMETHODCALLTYPE SetInfo(DWORD kind, DWORD, const wchar_t* newName) override {
        ++setInfoCalls;
        info.kind = kind;
        name = newName ? newName : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetResultCode(HRESULT code, DWORD) override {
        lastResultCode = code;
        info.resultCode = code;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHoldValue(DWORD v) override { return info.holdValue = v, S_OK; }
    HRESULT STDMETHODCALLTYPE SetContextValue(DWORD v) override { return info.contextValue = v, S_OK; }
    HRESULT STDMETHODCALLTYPE SetAllowedActions(DWORD v) override {
        allowedActionsSet = v;
        return info.allowedActions = v, S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedActionsB(DWORD v) override { return info.allowedActionsB = v, S_OK; }
    HRESULT STDMETHODCALLTYPE SetSkipBits(DWORD v) override { return info.skipBits = v, S_OK; }
    HRESULT STDMETHODCALLTYPE SetActionFlags(DWORD v) override { return info.actionFlags = v, S_OK; }
    HRESULT STDMETHODCALLTYPE QueryRecord(REFIID iid, void** holder, DWORD) override;

private:
    FakeScanObject() = default;
};

// Each holder keeps its object alive and answers the object's record.
template <class Interface>
class FakeHolder : public RefCounted<Interface> {
public:
    // Shares a reference to the owner, so the object stays alive while any holder lives, even
    // after the caller released the object itself.
    explicit FakeHolder(FakeScanObject* owner) : owner_(FakeRef::Share(owner)) {}

protected:
    FakeRef owner_;
};

class FakeProcessHolder final : public FakeHolder<Dov::IDovProcessInfo> {
public:
    using FakeHolder::FakeHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ProcessInfoRecord** record) override {
        owner_->process->path = owner_->processPath.empty() ? nullptr : owner_->processPath.c_str();
        *record = &*owner_->process;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsMemberOf(const wchar_t*, BOOL* member) override {
        *member = owner_->memberOfCurrentFile;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMemberState(DWORD* state) override {
        *state = owner_->memberState;
        return S_OK;
    }
    // Allocates with CoTaskMemAlloc, so the caller frees with CoTaskMemFree; the size counts the
    // terminator, e.g. "ab" takes 3 wide characters, 6 bytes. With no own name the answer is null
    // and S_OK.
    HRESULT STDMETHODCALLTYPE GetOwnName(wchar_t** name) override {
        *name = nullptr;
        if (!owner_->ownName) return S_OK;
        const size_t bytes = (owner_->ownName->size() + 1) * sizeof(wchar_t);
        *name = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        memcpy(*name, owner_->ownName->c_str(), bytes);
        return S_OK;
    }
};

class FakeTrustHolder final : public FakeHolder<Dov::IDovTrustInfo> {
public:
    using FakeHolder::FakeHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::TrustInfoRecord** record) override {
        *record = &*owner_->trust;
        return S_OK;
    }
};

class FakeCloudHolder final : public FakeHolder<Dov::IDovCloudVerdict> {
public:
    using FakeHolder::FakeHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::CloudVerdictRecord** record) override {
        owner_->cloud->virusName = owner_->cloudVirus.empty() ? nullptr : owner_->cloudVirus.c_str();
        *record = &*owner_->cloud;
        return S_OK;
    }
};

class FakeFormatHolder final : public FakeHolder<Dov::IDovFileFormat> {
public:
    using FakeHolder::FakeHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::FileFormatRecord** record) override {
        *record = &*owner_->format;
        return S_OK;
    }
    // Share adds a reference and release hands it to the caller, who must release it.
    HRESULT STDMETHODCALLTYPE GetLinkedObject(Dov::IDovScanObject** linked) override {
        *linked = FakeRef::Share(owner_->linked.get()).release();
        return S_OK;
    }
};

// The holder is cleared first, so every failure leaves it null; queryRecordResult is checked
// before failingRecord. A record left empty answers S_OK with a null holder, and each holder is
// new, its one reference owned by the caller.
inline HRESULT FakeScanObject::QueryRecord(REFIID iid, void** holder, DWORD) {
    *holder = nullptr;
    if (FAILED(queryRecordResult)) return queryRecordResult;
    if (failingRecord && *failingRecord == iid) return E_FAIL;
    if (iid == Dov::IID_IDovProcessInfo && process) *holder = static_cast<Dov::IDovProcessInfo*>(new FakeProcessHolder(this));
    if (iid == Dov::IID_IDovTrustInfo && trust) *holder = static_cast<Dov::IDovTrustInfo*>(new FakeTrustHolder(this));
    if (iid == Dov::IID_IDovCloudVerdict && cloud) *holder = static_cast<Dov::IDovCloudVerdict*>(new FakeCloudHolder(this));
    if (iid == Dov::IID_IDovFileFormat && format) *holder = static_cast<Dov::IDovFileFormat*>(new FakeFormatHolder(this));
    return S_OK;
}

}  // namespace zel::test
