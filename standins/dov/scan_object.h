// One object the engine scanned (a file or an archive member), as handed to the
// client's callbacks: its information record, its records and the facts the engine
// needs to act on it later. The record words are written by the engine's threads and
// by the client (through the setter slots) and read without a lock: each is one
// aligned 32-bit word, and texts, once handed out, stay valid for the object's life.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "com_object.h"
#include "engine/dov_scan_object.h"

namespace zel::dov {

struct Signature;
class ScanObject;

// A record holder: a view of its scan object that shares the object's reference count.
template <class Interface>
using RecordHolder = OwnedView<Interface, ScanObject>;

class ProcessInfoHolder final : public RecordHolder<Dov::IDovProcessInfo> {
public:
    using RecordHolder<Dov::IDovProcessInfo>::RecordHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ProcessInfoRecord** record) override;
    HRESULT STDMETHODCALLTYPE IsMemberOf(const wchar_t* containerName, BOOL* isMember) override;
    HRESULT STDMETHODCALLTYPE GetMemberState(DWORD* state) override;
    HRESULT STDMETHODCALLTYPE GetOwnName(wchar_t** name) override;
};

class TrustInfoHolder final : public RecordHolder<Dov::IDovTrustInfo> {
public:
    using RecordHolder<Dov::IDovTrustInfo>::RecordHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::TrustInfoRecord** record) override;
};

class CloudVerdictHolder final : public RecordHolder<Dov::IDovCloudVerdict> {
public:
    using RecordHolder<Dov::IDovCloudVerdict>::RecordHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::CloudVerdictRecord** record) override;
};

class FileFormatHolder final : public RecordHolder<Dov::IDovFileFormat> {
public:
    using RecordHolder<Dov::IDovFileFormat>::RecordHolder;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::FileFormatRecord** record) override;
    HRESULT STDMETHODCALLTYPE GetLinkedObject(Dov::IDovScanObject** linked) override;
};

class ScanObject final : public ComObject<ScanObject, Dov::IDovScanTarget> {
public:
    // path: the file on disk; for a member, its container file.
    ScanObject(DWORD kind, const std::wstring& name, std::wstring path);
    ~ScanObject() override;
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE GetView(REFIID iid, void** view) override;
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ScanObjectInfo** info) override;
    HRESULT STDMETHODCALLTYPE SetInfo(DWORD kind, DWORD reserved, const wchar_t* name) override;
    HRESULT STDMETHODCALLTYPE SetResultCode(HRESULT code, DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE SetHoldValue(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetContextValue(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetAllowedActions(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetAllowedActionsB(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetSkipBits(DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetActionFlags(DWORD value) override;
    HRESULT STDMETHODCALLTYPE QueryRecord(REFIID iid, void** holder, DWORD reserved) override;

    // The engine's side.
    Dov::ScanObjectInfo& Info() { return info_; }
    const std::wstring& Path() const { return path_; }
    // Where the scan's walk that found the file began (a target folder, or the file
    // itself): an action reaches the file from there (scanned_file.h).
    void SetWalkRoot(std::wstring root) { walkRoot_ = std::move(root); }
    const std::wstring& WalkRoot() const { return walkRoot_; }
    void MarkThreat(const Signature& signature);
    const Signature* Found() const { return signature_; }
    void SetVirusName(const std::wstring& name);

    void AddProcessRecord(const std::wstring& path);
    Dov::ProcessInfoRecord& Process() { return process_; }
    void MakeMember(std::wstring containerName, std::wstring ownName, DWORD state);
    const std::wstring& ContainerName() const { return containerName_; }
    const std::wstring& OwnName() const { return ownName_; }
    DWORD MemberState() const { return memberState_; }

    void AddTrustRecord(DWORD verdict);
    void AddCloudRecord(DWORD verdict, const std::wstring& virusName, DWORD processStatus);
    Dov::CloudVerdictRecord& Cloud() { return cloud_; }
    bool HasCloudRecord() const { return hasCloud_; }
    void AddFormatRecord(DWORD formatClass, DWORD wrapperClass, DWORD membersComplete);
    void RemoveFormatRecord() { hasFormat_ = false; }

    // The infected members of a container, acted on together with it.
    std::vector<ComRef<ScanObject>>& InfectedMembers() { return infectedMembers_; }
    const std::vector<ComRef<ScanObject>>& InfectedMembers() const { return infectedMembers_; }
    // The container a cloud batch item lies in, answered by its format record's linked
    // object. The container holds the item, not the other way round: the link is
    // cleared when the container goes.
    void LinkToContainer(ScanObject* container) { container_ = container; }
    ScanObject* Container() const { return container_; }

private:
    const wchar_t* Keep(const std::wstring& text);

    Dov::ScanObjectInfo info_{};
    Dov::ProcessInfoRecord process_{};
    Dov::TrustInfoRecord trust_{};
    Dov::CloudVerdictRecord cloud_{};
    Dov::FileFormatRecord format_{};
    bool hasProcess_ = false;
    bool hasTrust_ = false;
    bool hasCloud_ = false;
    bool hasFormat_ = false;

    ProcessInfoHolder processHolder_;
    TrustInfoHolder trustHolder_;
    CloudVerdictHolder cloudHolder_;
    FileFormatHolder formatHolder_;

    const std::wstring path_;
    std::wstring walkRoot_;
    std::wstring containerName_;
    std::wstring ownName_;
    DWORD memberState_ = 0;
    const Signature* signature_ = nullptr;
    std::vector<ComRef<ScanObject>> infectedMembers_;
    ScanObject* container_ = nullptr;

    std::mutex textLock_;
    std::deque<std::wstring> texts_;  // every text a record points to

    friend class ProcessInfoHolder;
    friend class TrustInfoHolder;
    friend class CloudVerdictHolder;
    friend class FileFormatHolder;
};

}  // namespace zel::dov
