/*
 * Implements the scanned object handed to the client: one information record plus up to four
 * optional records, each reached through its own holder view that shares the object's reference
 * count. The engine fills the records through MarkThreat and the Add...Record calls, and each of
 * those calls sets a has-flag that QueryRecord checks before it hands out the matching holder.
 * Every text a record points to is stored by Keep, so the pointer stays valid for the object's
 * life. Each client-facing method first passes a failure point, and those with an out-pointer
 * reject null with E_POINTER.
 */
#include "scan_object.h"

#include "failure_injection.h"
#include "signatures.h"
#include "text.h"

namespace zel::dov {

// Each holder is bound to this object and its interface id at construction. Both allowed-action
// words start with clean and delete permitted; MarkThreat narrows them for a threat that cannot be
// cleaned.
ScanObject::ScanObject(DWORD kind, const std::wstring& name, std::wstring path)
    : processHolder_(*this, Dov::IID_IDovProcessInfo),
      trustHolder_(*this, Dov::IID_IDovTrustInfo),
      cloudHolder_(*this, Dov::IID_IDovCloudVerdict),
      formatHolder_(*this, Dov::IID_IDovFileFormat),
      path_(std::move(path)) {
    // The record carries its own byte size, as each of the four optional records does once it is
    // added.
    info_.size = sizeof(Dov::ScanObjectInfo);
    info_.kind = kind;
    info_.name = Keep(name);
    info_.allowedActions = Dov::kAllowClean | Dov::kAllowDelete;
    info_.allowedActionsB = Dov::kAllowClean | Dov::kAllowDelete;
}

// A listed member whose container_ still points here is unlinked before this object goes. Its
// format record's GetLinkedObject then answers null instead of a pointer to this object.
ScanObject::~ScanObject() {
    for (const ComRef<ScanObject>& member : infectedMembers_) {
        if (member->container_ == this) member->container_ = nullptr;
    }
}

// Answers only IUnknown and the scan-target interface. The record interfaces are reached only
// through QueryRecord's holders.
void* ScanObject::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovScanTarget) return static_cast<Dov::IDovScanTarget*>(this);
    return nullptr;
}

// Returns a pointer into texts_ and reuses an equal stored text, so a repeated name is kept once.
// A deque keeps existing elements in place on push_back, so every pointer handed out earlier stays
// valid. The lock serialises the engine's threads and the client's SetInfo calls. The search is
// linear in the number of kept texts.
const wchar_t* ScanObject::Keep(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(textLock_);
    for (const std::wstring& kept : texts_) {
        if (kept == text) return kept.c_str();
    }
    texts_.push_back(text);
    return texts_.back().c_str();
}

// Only the scan-target view is handed out here. Any other id clears *view and fails, which differs
// from QueryRecord.
HRESULT ScanObject::GetView(REFIID iid, void** view) {
    DOV_FAILURE_POINT("ScanObject", 3);
    if (view == nullptr) return E_POINTER;
    if (iid != Dov::IID_IDovScanTarget) {
        *view = nullptr;
        return E_NOINTERFACE;
    }
    return HandOut(static_cast<Dov::IDovScanTarget*>(this), view);
}

HRESULT ScanObject::GetInfo(const Dov::ScanObjectInfo** info) {
    DOV_FAILURE_POINT("ScanObject", 5);
    if (info == nullptr) return E_POINTER;
    *info = &info_;
    return S_OK;
}

// The second word is ignored. A null name leaves the current name in place. If keeping the name
// throws, the call fails before kind is written, so a failed call changes nothing.
HRESULT ScanObject::SetInfo(DWORD kind, DWORD, const wchar_t* name) {
    DOV_FAILURE_POINT("ScanObject", 6);
    try {
        if (name != nullptr) info_.name = Keep(name);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    info_.kind = kind;
    return S_OK;
}

// The second word is ignored; the code is stored as given.
HRESULT ScanObject::SetResultCode(HRESULT code, DWORD) {
    DOV_FAILURE_POINT("ScanObject", 10);
    info_.resultCode = code;
    return S_OK;
}

// Each setter writes one 32-bit word of the info record with no lock, under the aligned-word rule
// stated with the class. The slot argument only numbers the failure point.
#define DOV_WORD_SETTER(method, slot, field)         \
    HRESULT ScanObject::method(DWORD value) {        \
        DOV_FAILURE_POINT("ScanObject", slot);       \
        info_.field = value;                         \
        return S_OK;                                 \
    }
DOV_WORD_SETTER(SetHoldValue, 11, holdValue)
DOV_WORD_SETTER(SetContextValue, 12, contextValue)
DOV_WORD_SETTER(SetAllowedActions, 13, allowedActions)
DOV_WORD_SETTER(SetAllowedActionsB, 15, allowedActionsB)
DOV_WORD_SETTER(SetSkipBits, 16, skipBits)
DOV_WORD_SETTER(SetActionFlags, 17, actionFlags)
#undef DOV_WORD_SETTER

HRESULT ScanObject::QueryRecord(REFIID iid, void** holder, DWORD) {
    DOV_FAILURE_POINT("ScanObject", 19);
    if (holder == nullptr) return E_POINTER;
    *holder = nullptr;
    // A record that has not been added, or an unknown id, leaves *holder null and still returns
    // S_OK, so a caller must test the pointer, not the result.
    if (iid == Dov::IID_IDovProcessInfo && hasProcess_) return HandOut(static_cast<Dov::IDovProcessInfo*>(&processHolder_), holder);
    if (iid == Dov::IID_IDovTrustInfo && hasTrust_) return HandOut(static_cast<Dov::IDovTrustInfo*>(&trustHolder_), holder);
    if (iid == Dov::IID_IDovCloudVerdict && hasCloud_) return HandOut(static_cast<Dov::IDovCloudVerdict*>(&cloudHolder_), holder);
    if (iid == Dov::IID_IDovFileFormat && hasFormat_) return HandOut(static_cast<Dov::IDovFileFormat*>(&formatHolder_), holder);
    return S_OK;
}

// Keeps a pointer to the signature, so the signature must stay alive as long as Found() may be
// read. A signature that cannot be cleaned narrows both allowed-action words to delete only and
// overwrites whatever the client set before.
void ScanObject::MarkThreat(const Signature& signature) {
    signature_ = &signature;
    info_.threatFlag = 1;
    info_.threatId = signature.threatId;
    info_.threatType = signature.threatType;
    if (signature.virusName != nullptr) SetVirusName(signature.virusName);
    const DWORD allowed = signature.cleanable ? (Dov::kAllowClean | Dov::kAllowDelete) : Dov::kAllowDelete;
    info_.allowedActions = allowed;
    info_.allowedActionsB = allowed;
}

void ScanObject::SetVirusName(const std::wstring& name) { info_.virusName = Keep(name); }

// Only size and path are written; every other field keeps its zero start, and a second call
// replaces the path.
void ScanObject::AddProcessRecord(const std::wstring& path) {
    process_.size = sizeof(Dov::ProcessInfoRecord);
    process_.path = Keep(path);
    hasProcess_ = true;
}

// A state of 0 makes IsMemberOf answer FALSE whatever the container name is.
void ScanObject::MakeMember(std::wstring containerName, std::wstring ownName, DWORD state) {
    containerName_ = std::move(containerName);
    ownName_ = std::move(ownName);
    memberState_ = state;
}

void ScanObject::AddTrustRecord(DWORD verdict) {
    trust_.size = sizeof(Dov::TrustInfoRecord);
    trust_.verdict = verdict;
    hasTrust_ = true;
}

void ScanObject::AddCloudRecord(DWORD verdict, const std::wstring& virusName, DWORD processStatus) {
    cloud_.size = sizeof(Dov::CloudVerdictRecord);
    cloud_.verdict = verdict;
    cloud_.virusName = Keep(virusName);
    cloud_.processStatus = processStatus;
    hasCloud_ = true;
}

void ScanObject::AddFormatRecord(DWORD formatClass, DWORD wrapperClass, DWORD membersComplete) {
    format_.size = sizeof(Dov::FileFormatRecord);
    format_.formatClass = formatClass;
    format_.wrapperClass = wrapperClass;
    format_.membersComplete = membersComplete;
    hasFormat_ = true;
}

HRESULT ProcessInfoHolder::GetInfo(const Dov::ProcessInfoRecord** record) {
    DOV_FAILURE_POINT("ProcessInfo", 5);
    if (record == nullptr) return E_POINTER;
    *record = &owner_.process_;
    return S_OK;
}

// TRUE only when a name is given, the member state is nonzero and SameName matches the stored
// container name. A null name gives FALSE with S_OK, not an error.
HRESULT ProcessInfoHolder::IsMemberOf(const wchar_t* containerName, BOOL* isMember) {
    DOV_FAILURE_POINT("ProcessInfo", 14);
    if (isMember == nullptr) return E_POINTER;
    *isMember = containerName != nullptr && owner_.memberState_ != 0 && SameName(owner_.containerName_, containerName);
    return S_OK;
}

HRESULT ProcessInfoHolder::GetMemberState(DWORD* state) {
    DOV_FAILURE_POINT("ProcessInfo", 15);
    if (state == nullptr) return E_POINTER;
    *state = owner_.memberState_;
    return S_OK;
}

// An empty own name answers S_OK with null. Otherwise *name is CoTaskCopy's result, and a null
// result is reported as E_OUTOFMEMORY.
HRESULT ProcessInfoHolder::GetOwnName(wchar_t** name) {
    DOV_FAILURE_POINT("ProcessInfo", 16);
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (owner_.ownName_.empty()) return S_OK;
    *name = CoTaskCopy(owner_.ownName_);
    return *name == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT TrustInfoHolder::GetInfo(const Dov::TrustInfoRecord** record) {
    DOV_FAILURE_POINT("TrustInfo", 5);
    if (record == nullptr) return E_POINTER;
    *record = &owner_.trust_;
    return S_OK;
}

HRESULT CloudVerdictHolder::GetInfo(const Dov::CloudVerdictRecord** record) {
    DOV_FAILURE_POINT("CloudVerdict", 5);
    if (record == nullptr) return E_POINTER;
    *record = &owner_.cloud_;
    return S_OK;
}

HRESULT FileFormatHolder::GetInfo(const Dov::FileFormatRecord** record) {
    DOV_FAILURE_POINT("FileFormat", 5);
    if (record == nullptr) return E_POINTER;
    *record = &owner_.format_;
    return S_OK;
}

// Answers the container set by LinkToContainer, with a reference added for the caller. It answers
// null with S_OK when no container was set or after the container's destructor cleared the link.
HRESULT FileFormatHolder::GetLinkedObject(Dov::IDovScanObject** linked) {
    DOV_FAILURE_POINT("FileFormat", 13);
    if (linked == nullptr) return E_POINTER;
    *linked = owner_.container_;
    if (*linked != nullptr) (*linked)->AddRef();
    return S_OK;
}

}  // namespace zel::dov
