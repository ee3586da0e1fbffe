// What one run of a task does: the scanning run over the targets, with archives and
// cloud verdicts, and the processing run over the queued threats.
#include <algorithm>

#include "engine/dov_process_status.h"
#include "archive_walk.h"
#include "byte_source.h"
#include "engine_paths.h"
#include "scan_task.h"
#include "signatures.h"
#include "termination_points.h"
#include "text.h"
#include "threat_actions.h"
#include "zip_reader.h"

namespace zel::dov {

void ScanTask::ScanTargets() {
    walkedRoots_.clear();
    // Targets appended while the scan runs are scanned by it too.
    for (size_t next = 0;; ++next) {
        Target target;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (next >= targets_.size()) break;
            target = targets_[next];
        }
        if (!ScanTarget(target)) break;
    }
    walkedRoots_.clear();
}

bool ScanTask::WalkedBefore(const std::wstring& path) const {
    return std::any_of(walkedRoots_.begin(), walkedRoots_.end(),
                       [&](const std::wstring& root) { return IsSameOrBelow(path, root); });
}

bool ScanTask::ScanTarget(const Target& target) {
    std::vector<std::wstring> roots;
    switch (target.type) {
        case Dov::kTargetFolder:
        case Dov::kTargetPath:
            roots.push_back(target.path);
            break;
        case Dov::kTargetAllDrives:
            roots = FixedDriveRoots();
            break;
        case Dov::kTargetSystemFolder:
            roots.push_back(SystemFolder());
            break;
        default:  // memory and boot areas: nothing this engine reads there
            break;
    }
    // A file is scanned once although targets overlap: a root at or below one walked
    // before is left out, and so is an earlier root met in a later walk. What this keeps
    // grows with the targets, not with the files.
    const FolderFilter skipFolder = [this](const std::wstring& folder) {
        // The quarantine holds threats on purpose.
        return runOptions_.SkipsFolder(folder) || IsSameOrBelow(folder, dataFolder_) || WalkedBefore(folder);
    };
    for (const std::wstring& root : roots) {
        if (WalkedBefore(root)) continue;
        if (!WalkPath(root, skipFolder, [this](const FoundFile& file) { return ScanFile(file); })) return false;
        walkedRoots_.push_back(root);
    }
    return true;
}

bool ScanTask::ScanFile(const FoundFile& file) {
    if (!Checkpoint()) return false;
    if (WalkedBefore(file.path)) return true;
    if (runOptions_.Skips(file.path, file.size) || IsSameOrBelow(file.path, dataFolder_)) return true;

    ComRef<ScanObject> object = ScanObject::Make(Dov::kObjectKindFile, file.path, file.path);
    object->SetWalkRoot(file.root);
    object->AddProcessRecord(file.path);
    object->AddFormatRecord(Dov::kFormatSingle, 0, 0);

    std::string start;
    UniqueFileHandle handle(CreateFileW(file.path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (handle) {
        char buffer[kSignatureWindow];
        DWORD got = 0;
        if (ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) start.assign(buffer, got);
    } else {
        object->Info().resultCode = HRESULT_FROM_WIN32(GetLastError());
    }

    const Signature* found = Detect(start.data(), start.size());
    // A file is read as a ZIP where its end record says it is one, whatever comes before.
    const bool mayBeArchive = handle && runOptions_.archives && found == nullptr;

    if (runScan_) runScan_->OnObjectBegin(object.get());
    bool keepGoing = true;
    std::vector<std::pair<std::wstring, std::wstring>> cloudBlackMembers;
    try {
        if (mayBeArchive) {
            keepGoing = ScanArchive(*object.get(), handle.get(), file.size, LooksLikeZip(start.data(), start.size()),
                                    cloudBlackMembers);
        } else if (found != nullptr) {
            MarkFinding(*object.get(), *found);
        }
        handle.reset();
        const bool threat = object->Info().threatFlag != 0;
        if (threat && runOptions_.autoClean) ActOnThreat(*object.get(), {runOptions_.quarantine, runOptions_.deleteWhenCleanFails});
    } catch (const std::exception&) {
        // Out of memory, or a failure of the engine's own: what the scan held is given back
        // by now, the file is named as not finished, and what was found stays found.
        handle.reset();
        if (object->Info().threatFlag == 0 && !object->InfectedMembers().empty()) {
            MarkContainerThreat(*object.get(), *object->InfectedMembers().front()->Found());
        }
        ReportNotScanned(*object.get(), Dov::kNotScannedUnfinished);
    }

    const bool threat = object->Info().threatFlag != 0;
    if (object->Info().resultCode < 0 && runScan_) runScan_->CheckObjectError(object.get());
    if (threat) Remember(object);
    if (runScan_) runScan_->OnObjectEnd(object.get());
    TerminationPoint("scan.object");

    if (found != nullptr && found->finding == Finding::CloudBlack && cloudAssisted_) DeliverCloudVerdict(file.path, file.root);
    if (!cloudBlackMembers.empty() && cloudAssisted_) DeliverCloudBatch(file.path, file.root, cloudBlackMembers);
    return keepGoing;
}

// What a signature found at the file's start makes of it.
void ScanTask::MarkFinding(ScanObject& object, const Signature& found) {
    switch (found.finding) {
        case Finding::Threat:
            object.MarkThreat(found);
            break;
        case Finding::Trusted:
            object.MarkThreat(found);
            object.Info().actionFlags |= Dov::kActionTrustChecked;
            object.AddTrustRecord(Dov::kTrustTrusted);
            break;
        case Finding::TrustCheckThreat:
            object.MarkThreat(found);
            object.RemoveFormatRecord();
            object.AddTrustRecord(Dov::kTrustThreat);
            break;
        case Finding::ObjectError:
            object.MarkThreat(found);
            object.Info().resultCode = Dov::kObjectFailedCode;
            break;
        case Finding::ScanError:
            object.Info().resultCode = Dov::kSessionScanErrorCode;
            if (runScan_) runScan_->OnScanError(Dov::kSessionScanErrorCode, 0, 0, 0, 0);
            break;
        case Finding::CloudBlack:
            break;
    }
}

// An archive is not cleaned member by member: it goes as a whole.
void ScanTask::MarkContainerThreat(ScanObject& archive, const Signature& found) {
    archive.MarkThreat(found);
    archive.Info().allowedActions = Dov::kAllowDelete;
    archive.Info().allowedActionsB = Dov::kAllowDelete;
}

bool ScanTask::ScanArchive(ScanObject& archive, HANDLE file, uint64_t size, bool beginsAsZip,
                           std::vector<std::pair<std::wstring, std::wstring>>& cloudBlack) {
    const Signature* firstFound = nullptr;
    bool stopped = false;
    const ArchiveVisitor scanMember = [&](const ArchiveItem& item) {
        if (!Checkpoint()) {
            stopped = true;
            return false;
        }
        ComRef<ScanObject> member = ScanObject::Make(Dov::kObjectKindMember, item.fullPath, archive.Path());
        member->AddProcessRecord(item.fullPath);
        // Members of inner archives too are members of the file: the session records them
        // under it, and an action on one is an action on the file.
        member->MakeMember(archive.Path(), item.ownName, Dov::kMemberStateArchive);
        const Signature* found = Detect(item.start.data(), item.start.size());
        // Inside an archive only ordinary threats count; the other markers speak of files.
        if (found != nullptr && found->finding == Finding::Threat) {
            member->MarkThreat(*found);
            if (firstFound == nullptr) firstFound = found;
            archive.InfectedMembers().push_back(member);
        }
        if (found != nullptr && found->finding == Finding::CloudBlack) cloudBlack.emplace_back(item.ownName, item.fullPath);
        if (runScan_) {
            runScan_->OnObjectBegin(member.get());
            if (item.notScanned != 0) ReportNotScanned(*member.get(), item.notScanned);
            if (member->Info().resultCode < 0) runScan_->CheckObjectError(member.get());
            runScan_->OnObjectEnd(member.get());
        }
        return true;
    };
    const FileSource source(file, size);
    if (WalkArchive(source, archive.Path(), kSignatureWindow, scanMember) == ArchiveWalk::NotAnArchive) {
        // One that begins as a ZIP does but has no directory to read is damaged (cut
        // short); any other file is no archive.
        if (beginsAsZip) ReportNotScanned(archive, Dov::kNotScannedDamaged);
        return true;
    }
    archive.AddFormatRecord(Dov::kFormatContainer | 0x1, Dov::kFormatContainer, 1);
    if (firstFound != nullptr) MarkContainerThreat(archive, *firstFound);
    return !stopped;
}

// An object the engine could not read, while it is the session's current object: a
// session scan error, then the object's result code saying why (which the caller has
// checked before the object's end).
void ScanTask::ReportNotScanned(ScanObject& object, HRESULT why) {
    if (runScan_) runScan_->OnScanError(Dov::kSessionScanErrorCode, 0, 0, 0, 0);
    object.Info().resultCode = why;
}

namespace {

// A cloud item: the object asked about, with the black verdict (acted on at once with auto
// clean, the outcome in the verdict's status).
ComRef<ScanObject> MakeCloudItem(DWORD kind, const std::wstring& name, const std::wstring& path) {
    ComRef<ScanObject> item = ScanObject::Make(kind, name, path);
    item->AddProcessRecord(name);
    item->MarkThreat(CloudVerdictSignature());
    item->AddCloudRecord(Dov::kCloudBlack, CloudVerdictSignature().virusName, Dov::kStatusNotProcessed);
    return item;
}

void SetCloudStatus(ScanObject& item, DWORD status) {
    item.Cloud().processStatus = status;
    for (const ComRef<ScanObject>& member : item.InfectedMembers()) member->Cloud().processStatus = status;
}

}  // namespace

void ScanTask::DeliverCloudVerdict(const std::wstring& path, const std::wstring& walkRoot) {
    ComRef<ScanObject> item = MakeCloudItem(Dov::kObjectKindFile, path, path);
    item->SetWalkRoot(walkRoot);
    item->AddFormatRecord(Dov::kFormatSingle, 0, 0);
    Deliver(*item.get());
}

// A batch for an archive: the archive first, then the members inside it, each linked to it.
void ScanTask::DeliverCloudBatch(const std::wstring& archive, const std::wstring& walkRoot,
                                 const std::vector<std::pair<std::wstring, std::wstring>>& members) {
    ComRef<ScanObject> outer = MakeCloudItem(Dov::kObjectKindFile, archive, archive);
    outer->SetWalkRoot(walkRoot);
    outer->AddFormatRecord(Dov::kFormatContainer | 0x1, Dov::kFormatContainer, 1);
    outer->Info().allowedActions = Dov::kAllowDelete;
    outer->Info().allowedActionsB = Dov::kAllowDelete;
    for (const auto& [ownName, memberPath] : members) {
        ComRef<ScanObject> inner = MakeCloudItem(Dov::kObjectKindMember, memberPath, archive);
        inner->MakeMember(archive, ownName, Dov::kMemberStateArchive);
        inner->AddFormatRecord(Dov::kFormatSingleAlt, 0, 0);
        inner->LinkToContainer(outer.get());
        outer->InfectedMembers().push_back(inner);
    }
    Deliver(*outer.get());
}

void ScanTask::Deliver(ScanObject& item) {
    if (runOptions_.autoClean) SetCloudStatus(item, ActOnThreat(item, {runOptions_.quarantine, runOptions_.deleteWhenCleanFails}));
    Remember(ComRef<ScanObject>::Share(&item));
    if (!runNet_) return;
    std::vector<Dov::IDovScanObject*> items{&item};
    for (const ComRef<ScanObject>& member : item.InfectedMembers()) items.push_back(member.get());
    runNet_->OnNetDetectResults(items.data(), static_cast<DWORD>(items.size()));
}

void ScanTask::ProcessQueue() {
    std::vector<ComRef<ScanObject>> queue;
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue.swap(queue_);
    }
    const ActionPolicy policy{runOptions_.quarantine, runOptions_.deleteWhenCleanFails};
    for (const ComRef<ScanObject>& threat : queue) {
        if (!Checkpoint()) break;
        Dov::ScanObjectInfo& info = threat->Info();
        if (info.holdValue != 0) continue;  // held back from processing
        const DWORD status = ActOnThreat(*threat.get(), policy);
        if (threat->HasCloudRecord()) SetCloudStatus(*threat.get(), status);
        if ((status & Dov::kStatusFailureBit) != 0 && runScan_) runScan_->RecheckObjectError(threat.get());
        ReportAgain(*threat.get());
    }
}

// A processed threat is reported as it was found, with its new words.
void ScanTask::ReportAgain(ScanObject& threat) {
    if (threat.HasCloudRecord()) {
        if (!runNet_) return;
        std::vector<Dov::IDovScanObject*> items{&threat};
        for (const ComRef<ScanObject>& member : threat.InfectedMembers()) items.push_back(member.get());
        runNet_->OnNetDetectResults(items.data(), static_cast<DWORD>(items.size()));
        return;
    }
    if (!runScan_) return;
    runScan_->OnObjectBegin(&threat);
    for (const ComRef<ScanObject>& member : threat.InfectedMembers()) {
        runScan_->OnObjectBegin(member.get());
        runScan_->OnObjectEnd(member.get());
    }
    runScan_->OnObjectEnd(&threat);
}

}  // namespace zel::dov
