// An in-process stand-in for one engine object, for unit tests of the code that reads
// engine objects: every word of its information record, each of its four records (present
// or not), the member answers of its process record, the linked object of its format
// record, and a failure code per slot, all set by the test. The setter slots change the
// words as the engine's do and are logged.
//
//   auto file = FakeScanObject::Make(Dov::kObjectKindFile, L"C:\\t\\a.exe");
//   file->info.threatFlag = 1;
//   file->process.present = true;
//   file->process.record.plannedAction = Dov::kPlannedDelete;
//   file->FailSlot(5, E_FAIL);                 // GetInfo fails
//   file->process.FailSlot(15, E_FAIL);        // GetMemberState of the record fails
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/dov_engine.h"
#include "support/engine_kit/kit_object.h"

namespace zel::engine_kit {

class FakeScanObject;

// Failure codes per slot number; 0 (the default) lets the slot work.
class SlotFailures {
public:
    void FailSlot(int slot, HRESULT code) { codes_[slot] = code; }
    HRESULT For(int slot) const {
        const auto it = codes_.find(slot);
        return it == codes_.end() ? 0 : it->second;
    }

private:
    std::map<int, HRESULT> codes_;
};

template <class Interface>
class FakeHolder : public OwnedView<Interface, FakeScanObject>, public SlotFailures {
public:
    using OwnedView<Interface, FakeScanObject>::OwnedView;
    bool present = false;  // QueryRecord hands this holder out only when present
};

class FakeProcessInfo final : public FakeHolder<Dov::IDovProcessInfo> {
public:
    FakeProcessInfo(FakeScanObject& owner);
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ProcessInfoRecord** out) override;
    HRESULT STDMETHODCALLTYPE IsMemberOf(const wchar_t* containerName, BOOL* isMember) override;
    HRESULT STDMETHODCALLTYPE GetMemberState(DWORD* state) override;
    HRESULT STDMETHODCALLTYPE GetOwnName(wchar_t** name) override;

    Dov::ProcessInfoRecord record{};  // its real size unless a test changes it
    bool nullRecord = false;          // GetInfo succeeds with a null pointer
    std::wstring container;           // IsMemberOf answers true for this name (case ignored)
    DWORD memberState = 0;
    std::wstring ownName;             // empty: GetOwnName gives null
    std::vector<std::wstring> askedContainers;  // the names IsMemberOf was asked about
    void SetPath(const std::wstring& path);

private:
    std::wstring path_;
};

class FakeTrustInfo final : public FakeHolder<Dov::IDovTrustInfo> {
public:
    FakeTrustInfo(FakeScanObject& owner);
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::TrustInfoRecord** out) override;
    Dov::TrustInfoRecord record{};
    bool nullRecord = false;
};

class FakeCloudVerdict final : public FakeHolder<Dov::IDovCloudVerdict> {
public:
    FakeCloudVerdict(FakeScanObject& owner);
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::CloudVerdictRecord** out) override;
    Dov::CloudVerdictRecord record{};
    bool nullRecord = false;
    void SetVirusName(const std::wstring& name);

private:
    std::wstring virusName_;
};

class FakeFileFormat final : public FakeHolder<Dov::IDovFileFormat> {
public:
    FakeFileFormat(FakeScanObject& owner);
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::FileFormatRecord** out) override;
    HRESULT STDMETHODCALLTYPE GetLinkedObject(Dov::IDovScanObject** linked) override;
    Dov::FileFormatRecord record{};
    bool nullRecord = false;
    ComRef<Dov::IDovScanObject> linked;  // what slot 13 answers (null: none)
};

class FakeScanObject final : public KitObject<FakeScanObject, Dov::IDovScanTarget>, public SlotFailures {
public:
    FakeScanObject(DWORD kind, const std::wstring& name);
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE GetView(REFIID iid, void** view) override;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ScanObjectInfo** out) override;
    HRESULT STDMETHODCALLTYPE SetInfo(DWORD kind, DWORD reserved, const wchar_t* name) override;
    HRESULT STDMETHODCALLTYPE SetResultCode(HRESULT code, DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE SetHoldValue(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetContextValue(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetAllowedActions(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetAllowedActionsB(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetSkipBits(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetActionFlags(DWORD value) override;
    HRESULT STDMETHODCALLTYPE QueryRecord(REFIID iid, void** holder, DWORD reserved) override;

    // Texts the words point to; each stays valid for the object's life.
    void SetName(const std::wstring& name);
    void SetVirusName(const std::wstring& name);

    struct SetterCall {
        int slot;
        DWORD value;
    };

    Dov::ScanObjectInfo info{};  // its real size, kind and name set by the constructor
    FakeProcessInfo process;
    FakeTrustInfo trust;
    FakeCloudVerdict cloud;
    FakeFileFormat format;
    ComRef<Dov::IDovScanTarget> view;  // what slot 3 answers; null: this object
    std::vector<SetterCall> setterCalls;

    const wchar_t* Keep(const std::wstring& text);

private:
    HRESULT Setter(int slot, DWORD value, DWORD& word);
    std::mutex lock_;
    std::deque<std::wstring> texts_;
};

}  // namespace zel::engine_kit
