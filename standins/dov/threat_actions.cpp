#include "threat_actions.h"

#include "base/win_handles.h"
#include "clean_journal.h"
#include "engine/dov_process_status.h"
#include "engine_log.h"
#include "engine_paths.h"
#include "pending_renames.h"
#include "quarantine_store.h"
#include "scanned_file.h"
#include "signatures.h"
#include "termination_points.h"
#include "threat_check.h"

namespace zel::dov {
namespace {

constexpr DWORD kSkippedBit = 0x1;  // of the object's skip word
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where the cleaned content begins in the open file; false when the file no longer
// begins with the threat found.
bool FindCleanedStart(HANDLE file, const Signature& found, uint64_t* cleanedStart) {
    char start[kSignatureWindow];
    DWORD got = 0;
    if (!ReadAt(file, 0, start, sizeof start, &got) || Detect(start, got) != &found) return false;
    *cleanedStart = CleanedStart(found, start, got);
    return true;
}

// A clean's copy in the file's held folder: made at a free name, and removed through that
// folder (its handle closed first) unless it is kept.
class CleanCopy {
public:
    CleanCopy(const ScannedFile& file, std::wstring name) : file_(file), name_(std::move(name)) {}
    ~CleanCopy() { Drop(); }  // callers that can act on a copy left call Drop() first
    CleanCopy(const CleanCopy&) = delete;
    CleanCopy& operator=(const CleanCopy&) = delete;

    bool Create() {
        made_ = file_.CreateBeside(name_, &handle_, &id_);
        return made_;
    }
    HANDLE Handle() const { return handle_.get(); }
    // Moved to the name in the folder, where it is removed from now on; one led elsewhere
    // is in the folder no more.
    Moved MoveTo(const std::wstring& name, bool replace) {
        const Moved moved = file_.MoveInFolder(handle_.get(), id_, name_, name, replace);
        if (moved == Moved::There) name_ = name;
        if (moved == Moved::Elsewhere) made_ = false;
        return moved;
    }
    // False when the copy is still there.
    bool Drop() {
        handle_.reset();
        const bool gone = !made_ || file_.RemoveOwnFile(name_, id_);
        made_ = false;
        return gone;
    }
    // The copy stays where it is now: the file's name, or the replacement's.
    void Keep() { made_ = false; }

private:
    const ScannedFile& file_;
    std::wstring name_;
    UniqueFileHandle handle_;
    ObjectId id_;
    bool made_ = false;
};

// A moved copy led elsewhere than the folder is a failed act the log names.
ActionOutcome OutcomeOfMove(Moved moved) {
    if (moved == Moved::There) return ActionOutcome::Done;
    return moved == Moved::Elsewhere ? ActionOutcome::Redirected : ActionOutcome::Failed;
}

// A file in use gets its cleaned copy beside it, moved over it at the next restart. The
// replacement takes a free name only: what is at that name now is none of this run's (an
// earlier run's scheduled one was taken back first).
ActionOutcome CleanAtRestart(const ScannedFile& file, const Signature& found) {
    UniqueFileHandle original;
    const NameOpen open = file.Open(GENERIC_READ, kShareAll, &original);
    if (open != NameOpen::Opened) return open == NameOpen::Link ? ActionOutcome::Link : ActionOutcome::Failed;
    uint64_t cleanedStart = 0;
    if (!FindCleanedStart(original.get(), found, &cleanedStart)) return ActionOutcome::Changed;
    const std::wstring replacementName = RestartReplacementOf(file.Name());
    CleanCopy copy(file, TemporaryNameBeside(replacementName));
    if (!copy.Create() || !CopyRest(original.get(), cleanedStart, copy.Handle()) || !FlushFileBuffers(copy.Handle()))
        return ActionOutcome::Failed;
    const ActionOutcome moved = OutcomeOfMove(copy.MoveTo(replacementName, false));
    if (moved != ActionOutcome::Done) return moved;
    if (ScheduleAtRestart(file.Path(), RestartReplacementOf(file.Path()))) {
        copy.Keep();
        return ActionOutcome::AtRestart;
    }
    copy.Drop();
    return ActionOutcome::Failed;
}

// Whether the open file's size and last write are still those of the information.
bool UnchangedSince(HANDLE file, const BY_HANDLE_FILE_INFORMATION& before) {
    BY_HANDLE_FILE_INFORMATION now{};
    return GetFileInformationByHandle(file, &now) && now.nFileSizeHigh == before.nFileSizeHigh &&
           now.nFileSizeLow == before.nFileSizeLow && CompareFileTime(&now.ftLastWriteTime, &before.ftLastWriteTime) == 0;
}

// The attributes a file keeps when its content is rewritten, set on the open copy.
bool KeepAttributes(HANDLE copy, DWORD attributes) {
    const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept == 0) return true;
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = kept;
    return SetFileInformationByHandle(copy, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// The cleaned bytes go to a copy beside the file, in its held folder, streamed from it
// while nobody else may open it and on disk before one rename in that folder puts the
// copy at the file's name: at every instant the name holds the original or the cleaned
// file. The clean's note (clean_journal.h) lets a later start remove a copy that a dead
// process left. A Unix program ignores the sharing and may write the file meanwhile: a
// file whose size or last write changed since the copy began is not replaced, as one
// rewritten since the scan.
ActionOutcome CleanFile(const ScannedFile& file, const Signature& found) {
    // Nobody else may have the file open, as for a write in place.
    UniqueFileHandle original;
    const NameOpen open = file.Open(GENERIC_READ, 0, &original);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open == NameOpen::Failed)
        return GetLastError() == ERROR_SHARING_VIOLATION ? CleanAtRestart(file, found) : ActionOutcome::Failed;
    uint64_t cleanedStart = 0;
    if (!FindCleanedStart(original.get(), found, &cleanedStart)) return ActionOutcome::Changed;
    BY_HANDLE_FILE_INFORMATION information{};
    // A read-only file is not written, in place or by a replacement.
    if (!GetFileInformationByHandle(original.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ActionOutcome::Failed;
    }

    SettleInterruptedCleans();
    // The note outlives the copy: a copy is never left without its note.
    CleanNote note(file.Path(), TemporaryNameBeside(file.Path()));
    if (!note.Open()) return ActionOutcome::Failed;
    CleanCopy copy(file, TemporaryNameBeside(file.Name()));
    TerminationPoint("clean.noted");
    // A copy that cannot be removed now (nor one a failed making may have left) is left
    // to the note (clean_journal.h).
    const bool created = copy.Create();
    const auto notDone = [&](ActionOutcome outcome) {
        if (!copy.Drop() || !created) note.LeaveForSettling();
        return outcome;
    };
    if (!created || !CopyRest(original.get(), cleanedStart, copy.Handle()) || !FlushFileBuffers(copy.Handle()) ||
        !KeepAttributes(copy.Handle(), information.dwFileAttributes)) {
        return notDone(ActionOutcome::Failed);
    }
    TerminationPoint("clean.written");
    if (!UnchangedSince(original.get(), information)) return notDone(ActionOutcome::Changed);
    original.reset();  // a file held open cannot be replaced
    const ActionOutcome moved = OutcomeOfMove(copy.MoveTo(file.Name(), true));
    if (moved != ActionOutcome::Done) return notDone(moved);
    copy.Keep();
    TerminationPoint("clean.replaced");
    return ActionOutcome::Done;
}

// Deleted through a handle that lets nobody write the file between the check and the
// deletion; a file in use is deleted at the next restart.
ActionOutcome DeleteThreatFile(const ScannedFile& file, const ScanObject& object) {
    UniqueFileHandle handle;
    NameOpen open = file.Open(GENERIC_READ | DELETE, FILE_SHARE_READ, &handle);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open == NameOpen::Failed) {
        if (GetLastError() != ERROR_SHARING_VIOLATION) return ActionOutcome::Failed;
        // The name itself is what the restart deletes: it is checked no link first.
        open = file.Open(FILE_READ_ATTRIBUTES, kShareAll, &handle);
        if (open != NameOpen::Opened) return open == NameOpen::Link ? ActionOutcome::Link : ActionOutcome::Failed;
        return ScheduleAtRestart(file.Path(), std::wstring()) ? ActionOutcome::AtRestart : ActionOutcome::Failed;
    }
    if (!StillHoldsThreat(handle.get(), object)) return ActionOutcome::Changed;
    switch (file.DeleteAndConfirm(std::move(handle), file.Name())) {
        case ScannedFile::Deletion::Gone:
            return ActionOutcome::Done;
        case ScannedFile::Deletion::StillThere:
            return ActionOutcome::Redirected;
        case ScannedFile::Deletion::Refused:
            break;
    }
    return ActionOutcome::Failed;
}

// What the scanned name holds before any action: Changed when the file no longer holds
// the threat, Link when the name is a link; Done when the action may go ahead (also when
// the file cannot be read now, held without sharing: the action checks where it can).
ActionOutcome NameBeforeAction(const ScannedFile& file, const ScanObject& object) {
    UniqueFileHandle handle;
    const NameOpen open = file.Open(GENERIC_READ, kShareAll, &handle);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open == NameOpen::Opened && !StillHoldsThreat(handle.get(), object)) return ActionOutcome::Changed;
    return ActionOutcome::Done;
}

// A clean asked to keep a copy first goes ahead only once the copy is stored.
ActionOutcome CleanWithBackup(const ScannedFile& file, const std::wstring& virusName, const Signature& found) {
    if (BackUpToQuarantine(file, virusName)) return CleanFile(file, found);
    LogEngineEvent("backup-failed", file.Path());
    return ActionOutcome::Failed;
}

// Writes the outcome of one action (a kProcess* bit) into the words.
void RecordOutcome(ScanObject& object, DWORD action, ActionOutcome outcome) {
    Dov::ScanObjectInfo& info = object.Info();
    Dov::ProcessInfoRecord& process = object.Process();
    if (outcome == ActionOutcome::Failed) return;
    DWORD settled = action << Dov::kRequestedShift;
    // A removal settles a clean that failed before it: nothing is left to clean.
    if (action != Dov::kProcessClean) settled |= Dov::kProcessClean << Dov::kRequestedShift;
    process.actionBits = (process.actionBits & ~settled) | action;
    if (outcome == ActionOutcome::AtRestart) {
        info.actionFlags |= Dov::kActionAtRestart;
    } else {
        info.actionFlags |= action == Dov::kProcessClean ? Dov::kActionCleaned : Dov::kActionDeleted;
    }
}

DWORD StatusOf(DWORD action, ActionOutcome outcome) {
    const bool restart = outcome == ActionOutcome::AtRestart;
    DWORD status = Dov::kStatusDeleted;
    if (action == Dov::kProcessClean) status = restart ? Dov::kStatusCleanAtRestart : Dov::kStatusCleaned;
    if (action == Dov::kProcessDelete) status = restart ? Dov::kStatusDeleteAtRestart : Dov::kStatusDeleted;
    if (action == Dov::kProcessQuarantine) status = restart ? Dov::kStatusQuarantineAtRestart : Dov::kStatusQuarantined;
    // A failure is the success code with the high bit (0x80000004 ...).
    return outcome == ActionOutcome::Failed ? (status | Dov::kStatusFailureBit) : status;
}

// The threat found by the scan is no longer in the file: nothing is done to it, and the
// object is reported as holding no threat, skipped.
DWORD ThreatGone(ScanObject& object) {
    object.Info().threatFlag = 0;
    object.Info().skipBits |= kSkippedBit;
    return Dov::kStatusSkippedOther;
}

// The scanned name is a link, found infected through what it leads to: the engine acts on
// the names it scans and never through a link, so the link and its target are left as
// they are (the target, where the scan reaches it by its own name, is acted on there).
// Reported skipped; the threat stays reported.
DWORD LinkLeftAlone(ScanObject& object) {
    object.Info().skipBits |= kSkippedBit;
    LogEngineEvent("link", object.Path());
    return Dov::kStatusSkippedOther;
}

DWORD Act(ScanObject& object, DWORD action, const ActionPolicy& policy) {
    const std::wstring& path = object.Path();
    // What an earlier run left for the restart is stale once the file is acted on again.
    if (SupersedePendingActions(path)) KeepWaitingItemsStored(path);
    // The file's folders are reached once, from where the scan's walk began, and held:
    // every step below acts inside them.
    ScannedFile file;
    const ActionOutcome now =
        file.Reach(object.WalkRoot(), path) == NameOpen::Link ? ActionOutcome::Link : NameBeforeAction(file, object);
    if (now == ActionOutcome::Changed) return ThreatGone(object);
    if (now == ActionOutcome::Link) return LinkLeftAlone(object);

    Dov::ProcessInfoRecord& process = object.Process();
    const Dov::ProcessInfoRecord before = process;
    const std::wstring virusName = object.Info().virusName != nullptr ? object.Info().virusName : L"";
    process.plannedAction = action == Dov::kProcessClean ? Dov::kPlannedClean : Dov::kPlannedDelete;
    process.actionBits |= action << Dov::kRequestedShift;
    ActionOutcome outcome = ActionOutcome::Failed;
    if (action == Dov::kProcessClean) {
        outcome = policy.quarantine ? CleanWithBackup(file, virusName, *object.Found()) : CleanFile(file, *object.Found());
    } else if (action == Dov::kProcessQuarantine) {
        outcome = QuarantineFile(file, virusName, [&](HANDLE opened) { return StillHoldsThreat(opened, object); });
    } else {
        outcome = DeleteThreatFile(file, object);
    }
    if (outcome == ActionOutcome::Redirected) {
        LogEngineEvent("redirected", path);
        outcome = ActionOutcome::Failed;
    }
    if (outcome == ActionOutcome::Changed || outcome == ActionOutcome::Link) {
        process = before;
        return outcome == ActionOutcome::Changed ? ThreatGone(object) : LinkLeftAlone(object);
    }
    RecordOutcome(object, action, outcome);
    return StatusOf(action, outcome);
}

}  // namespace

DWORD ActOnThreat(ScanObject& object, const ActionPolicy& policy) {
    Dov::ScanObjectInfo& info = object.Info();
    if (info.threatFlag == 0 || object.Found() == nullptr) return Dov::kStatusNotProcessed;
    if (info.resultCode == Dov::kObjectFailedCode) return Dov::kStatusEngineRefused;
    if ((info.actionFlags & (Dov::kActionIgnore | Dov::kActionTrustChecked)) != 0) return Dov::kStatusNotProcessed;
    if ((info.actionFlags & (Dov::kActionCleaned | Dov::kActionDeleted | Dov::kActionAtRestart)) != 0) {
        return object.HasCloudRecord() ? object.Cloud().processStatus : DWORD{Dov::kStatusNotProcessed};
    }

    const DWORD allowed = info.allowedActions & info.allowedActionsB;
    const bool container = !object.InfectedMembers().empty();
    DWORD status = Dov::kStatusNotProcessed;
    bool tryRemoval = (allowed & Dov::kAllowDelete) != 0;
    if (!container && object.Found()->cleanable && (allowed & Dov::kAllowClean) != 0) {
        status = Act(object, Dov::kProcessClean, policy);
        tryRemoval = tryRemoval && (status & Dov::kStatusFailureBit) != 0 && policy.deleteWhenCleanFails;
    }
    if (tryRemoval) status = Act(object, policy.quarantine ? Dov::kProcessQuarantine : Dov::kProcessDelete, policy);

    for (const ComRef<ScanObject>& member : object.InfectedMembers()) {
        member->Info().actionFlags = info.actionFlags;
        member->Process().actionBits = object.Process().actionBits;
        member->Process().plannedAction = object.Process().plannedAction;
    }
    return status;
}

}  // namespace zel::dov
