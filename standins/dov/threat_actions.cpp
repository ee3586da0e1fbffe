#include "threat_actions.h"

#include "base/win_handles.h"
#include "clean_journal.h"
#include "engine/dov_process_status.h"
#include "engine_log.h"
#include "engine_paths.h"
#include "object_names.h"
#include "pending_renames.h"
#include "quarantine_store.h"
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

// A file in use gets its cleaned copy beside it, moved over it at the next restart. The
// replacement takes a free name only: what is at that name now is none of this run's (an
// earlier run's scheduled one was taken back first).
ActionOutcome CleanAtRestart(const std::wstring& path, const Signature& found) {
    UniqueFileHandle original;
    const NameOpen open = OpenScannedName(path, GENERIC_READ, kShareAll, &original);
    if (open != NameOpen::Opened) return open == NameOpen::Link ? ActionOutcome::Link : ActionOutcome::Failed;
    uint64_t cleanedStart = 0;
    if (!FindCleanedStart(original.get(), found, &cleanedStart)) return ActionOutcome::Changed;
    const std::wstring replacement = RestartReplacementOf(path);
    const std::wstring copy =
        WriteBeside(replacement, [&](HANDLE file) { return CopyRest(original.get(), cleanedStart, file); });
    if (copy.empty()) return ActionOutcome::Failed;
    if (!MoveFileExW(copy.c_str(), replacement.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(copy.c_str());
        return ActionOutcome::Failed;
    }
    if (ScheduleAtRestart(path, replacement)) return ActionOutcome::AtRestart;
    DeleteFileW(replacement.c_str());
    return ActionOutcome::Failed;
}

// Whether the open file's size and last write are still those of the information.
bool UnchangedSince(HANDLE file, const BY_HANDLE_FILE_INFORMATION& before) {
    BY_HANDLE_FILE_INFORMATION now{};
    return GetFileInformationByHandle(file, &now) && now.nFileSizeHigh == before.nFileSizeHigh &&
           now.nFileSizeLow == before.nFileSizeLow && CompareFileTime(&now.ftLastWriteTime, &before.ftLastWriteTime) == 0;
}

// The cleaned bytes go to a copy beside the file, streamed from it while nobody else may
// open it and on disk before one rename puts the copy at the file's name: at every
// instant the name holds the original or the cleaned file. The clean's note (clean_journal.h)
// lets a later start remove a copy that a dead process left. A Unix program ignores the
// sharing and may write the file meanwhile: a file whose size or last write changed since
// the copy began is not replaced, as one rewritten since the scan.
ActionOutcome CleanFile(const std::wstring& path, const Signature& found) {
    // Nobody else may have the file open, as for a write in place.
    UniqueFileHandle original;
    const NameOpen open = OpenScannedName(path, GENERIC_READ, 0, &original);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open == NameOpen::Failed)
        return GetLastError() == ERROR_SHARING_VIOLATION ? CleanAtRestart(path, found) : ActionOutcome::Failed;
    uint64_t cleanedStart = 0;
    if (!FindCleanedStart(original.get(), found, &cleanedStart)) return ActionOutcome::Changed;
    BY_HANDLE_FILE_INFORMATION information{};
    // A read-only file is not written, in place or by a replacement.
    if (!GetFileInformationByHandle(original.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ActionOutcome::Failed;
    }

    SettleInterruptedCleans();
    const std::wstring copyName = TemporaryNameBeside(path);
    CleanNote note(path, copyName);
    if (!note.Open()) return ActionOutcome::Failed;
    TerminationPoint("clean.noted");
    const std::wstring copy = WriteBeside(path, [&](HANDLE file) { return CopyRest(original.get(), cleanedStart, file); });
    if (copy.empty()) return ActionOutcome::Failed;
    // The file keeps its attributes, as a write in place would.
    const DWORD kept = information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept == 0 || SetFileAttributesW(copy.c_str(), kept)) {
        TerminationPoint("clean.written");
        if (!UnchangedSince(original.get(), information)) {
            DeleteFileW(copy.c_str());
            return ActionOutcome::Changed;
        }
        original.reset();
        if (MoveFileExW(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            TerminationPoint("clean.replaced");
            return ActionOutcome::Done;
        }
    }
    DeleteFileW(copy.c_str());
    return ActionOutcome::Failed;
}

// Deleted through a handle that lets nobody write the file between the check and the
// deletion; a file in use is deleted at the next restart.
ActionOutcome DeleteThreatFile(ScanObject& object) {
    const std::wstring& path = object.Path();
    UniqueFileHandle file;
    NameOpen open = OpenScannedName(path, GENERIC_READ | DELETE, FILE_SHARE_READ, &file);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open == NameOpen::Failed) {
        if (GetLastError() != ERROR_SHARING_VIOLATION) return ActionOutcome::Failed;
        // The name itself is what the restart deletes: it is checked no link first.
        open = OpenScannedName(path, FILE_READ_ATTRIBUTES, kShareAll, &file);
        if (open != NameOpen::Opened) return open == NameOpen::Link ? ActionOutcome::Link : ActionOutcome::Failed;
        return ScheduleAtRestart(path, std::wstring()) ? ActionOutcome::AtRestart : ActionOutcome::Failed;
    }
    if (!StillHoldsThreat(file.get(), object)) return ActionOutcome::Changed;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return ActionOutcome::Failed;
    return ActionOutcome::Done;
}

// What the scanned name holds before any action: Changed when the file no longer holds
// the threat, Link when the name is a link; Done when the action may go ahead (also when
// the file cannot be read now, held without sharing: the action checks where it can).
ActionOutcome NameBeforeAction(const ScanObject& object) {
    UniqueFileHandle file;
    const NameOpen open = OpenScannedName(object.Path(), GENERIC_READ, kShareAll, &file);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open == NameOpen::Opened && !StillHoldsThreat(file.get(), object)) return ActionOutcome::Changed;
    return ActionOutcome::Done;
}

// A clean asked to keep a copy first goes ahead only once the copy is stored.
ActionOutcome CleanWithBackup(const std::wstring& path, const std::wstring& virusName, const Signature& found) {
    if (BackUpToQuarantine(path, virusName)) return CleanFile(path, found);
    LogEngineEvent("backup-failed", path);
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
    const ActionOutcome now = NameBeforeAction(object);
    if (now == ActionOutcome::Changed) return ThreatGone(object);
    if (now == ActionOutcome::Link) return LinkLeftAlone(object);

    Dov::ProcessInfoRecord& process = object.Process();
    const Dov::ProcessInfoRecord before = process;
    const std::wstring virusName = object.Info().virusName != nullptr ? object.Info().virusName : L"";
    process.plannedAction = action == Dov::kProcessClean ? Dov::kPlannedClean : Dov::kPlannedDelete;
    process.actionBits |= action << Dov::kRequestedShift;
    ActionOutcome outcome = ActionOutcome::Failed;
    if (action == Dov::kProcessClean) {
        outcome = policy.quarantine ? CleanWithBackup(path, virusName, *object.Found()) : CleanFile(path, *object.Found());
    } else if (action == Dov::kProcessQuarantine) {
        outcome = QuarantineFile(path, virusName, [&](HANDLE file) { return StillHoldsThreat(file, object); });
    } else {
        outcome = DeleteThreatFile(object);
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
