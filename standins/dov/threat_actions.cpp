#include "threat_actions.h"

#include "engine_paths.h"
#include "base/win_handles.h"
#include "quarantine_store.h"
#include "signatures.h"
#include "termination_points.h"

namespace zel::dov {
namespace {

constexpr DWORD kStatusNotProcessed = 1;
constexpr DWORD kStatusSkipped = 3;
constexpr DWORD kStatusCleaned = 4;
constexpr DWORD kStatusDeleted = 5;
constexpr DWORD kStatusCleanedAtRestart = 6;
constexpr DWORD kStatusDeletedAtRestart = 7;
constexpr DWORD kStatusQuarantined = 9;
constexpr DWORD kStatusQuarantinedAtRestart = 10;
constexpr DWORD kStatusFailedBit = 0x80000000;
constexpr DWORD kStatusEngineFailure = 0x81000001;
constexpr DWORD kSkippedBit = 0x1;  // of the object's skip word

// Whether the content still begins with the threat the scan found: the file may have
// changed since (another run cleaned it, or the user wrote over it).
bool HoldsThreat(const std::string& content, const Signature& signature) {
    return Detect(content.data(), content.size()) == &signature;
}

// The content is the file's, read at processing time. The cleaned bytes go to a
// temporary file beside it, on disk before that replaces the file in one step: a process
// that dies on the way leaves the original or the cleaned file, never a mix.
ActionOutcome CleanFile(const std::wstring& path, const std::string& content, const Signature& signature) {
    const std::string cleaned = WithoutMarker(signature, content);
    bool inUse = false;
    {
        // Nobody else may have the file open, as for a write in place.
        UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file && GetLastError() != ERROR_SHARING_VIOLATION) return ActionOutcome::Failed;
        inUse = !file;
    }
    if (!inUse) {
        const std::wstring temporary = WriteBeside(path, cleaned);
        if (temporary.empty()) return ActionOutcome::Failed;
        TerminationPoint("clean.written");
        // The file keeps its attributes and security, as a write in place would.
        if (ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr)) return ActionOutcome::Done;
        DeleteFileW(temporary.c_str());
        return ActionOutcome::Failed;
    }
    // In use: the cleaned copy replaces the file at the next restart.
    const std::wstring replacement = path + L".dovclean";
    if (!ReplaceFileContent(replacement, cleaned)) return ActionOutcome::Failed;
    if (MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
        return ActionOutcome::AtRestart;
    }
    DeleteFileW(replacement.c_str());
    return ActionOutcome::Failed;
}

ActionOutcome DeleteThreatFile(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return ActionOutcome::Done;
    if (GetLastError() == ERROR_SHARING_VIOLATION && MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        return ActionOutcome::AtRestart;
    }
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
    DWORD status = kStatusDeleted;
    if (action == Dov::kProcessClean) status = restart ? kStatusCleanedAtRestart : kStatusCleaned;
    if (action == Dov::kProcessDelete) status = restart ? kStatusDeletedAtRestart : kStatusDeleted;
    if (action == Dov::kProcessQuarantine) status = restart ? kStatusQuarantinedAtRestart : kStatusQuarantined;
    // A failure is the success code with the high bit (0x80000004 ...).
    return outcome == ActionOutcome::Failed ? (status | kStatusFailedBit) : status;
}

// The threat found by the scan is no longer in the file: nothing is done to it, and the
// object is reported as holding no threat, skipped.
DWORD ThreatGone(ScanObject& object) {
    object.Info().threatFlag = 0;
    object.Info().skipBits |= kSkippedBit;
    return kStatusSkipped;
}

DWORD Act(ScanObject& object, DWORD action, const ActionPolicy& policy) {
    std::string content;
    bool read = false;
    if (action == Dov::kProcessClean) {
        read = ReadFileContent(object.Path(), content);
        if (read && !HoldsThreat(content, *object.Found())) return ThreatGone(object);
    }
    Dov::ProcessInfoRecord& process = object.Process();
    const std::wstring virusName = object.Info().virusName != nullptr ? object.Info().virusName : L"";
    process.plannedAction = action == Dov::kProcessClean ? Dov::kPlannedClean : Dov::kPlannedDelete;
    process.actionBits |= action << Dov::kRequestedShift;
    ActionOutcome outcome = ActionOutcome::Failed;
    if (action == Dov::kProcessClean) {
        if (read && policy.quarantine) BackUpToQuarantine(object.Path(), virusName);
        if (read) outcome = CleanFile(object.Path(), content, *object.Found());
    } else if (action == Dov::kProcessQuarantine) {
        outcome = QuarantineFile(object.Path(), virusName);
    } else {
        outcome = DeleteThreatFile(object.Path());
    }
    RecordOutcome(object, action, outcome);
    return StatusOf(action, outcome);
}

}  // namespace

DWORD ActOnThreat(ScanObject& object, const ActionPolicy& policy) {
    Dov::ScanObjectInfo& info = object.Info();
    if (info.threatFlag == 0 || object.Found() == nullptr) return kStatusNotProcessed;
    if (info.resultCode == Dov::kObjectFailedCode) return kStatusEngineFailure;
    if ((info.actionFlags & (Dov::kActionIgnore | Dov::kActionTrustChecked)) != 0) return kStatusNotProcessed;
    if ((info.actionFlags & (Dov::kActionCleaned | Dov::kActionDeleted | Dov::kActionAtRestart)) != 0) {
        return object.HasCloudRecord() ? object.Cloud().processStatus : kStatusNotProcessed;
    }

    const DWORD allowed = info.allowedActions & info.allowedActionsB;
    const bool container = !object.InfectedMembers().empty();
    DWORD status = kStatusNotProcessed;
    bool tryRemoval = (allowed & Dov::kAllowDelete) != 0;
    if (!container && object.Found()->cleanable && (allowed & Dov::kAllowClean) != 0) {
        status = Act(object, Dov::kProcessClean, policy);
        tryRemoval = tryRemoval && (status & kStatusFailedBit) != 0 && policy.deleteWhenCleanFails;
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
