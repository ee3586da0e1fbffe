// The system's list of renames carried out at the next restart, where MoveFileExW(...,
// MOVEFILE_DELAY_UNTIL_REBOOT) puts the engine's actions on files in use: the session
// manager's PendingFileRenameOperations, pairs of "\??\<source>" and a target ("" for a
// deletion, "!\??\<target>" for a replacement). Every change the engine makes to it is
// made under one lock of all its processes.
#pragma once

#include <string>

namespace zel::dov {

// Whether the file is to be deleted at the next restart.
bool DeletionPending(const std::wstring& path);

// Schedules the file's deletion (replacement empty) or its replacement by the file at
// replacement for the next restart.
[[nodiscard]] bool ScheduleAtRestart(const std::wstring& path, const std::wstring& replacement);

// The replacement of a file in use that is cleaned at the next restart.
std::wstring RestartReplacementOf(const std::wstring& path);

// A new action on the file supersedes what the engine scheduled for it before: its
// deletion and its replacement by RestartReplacementOf(path) leave the list, and that
// replacement file goes with its entry (never without one). Answers whether a deletion
// was taken out.
bool SupersedePendingActions(const std::wstring& path);

}  // namespace zel::dov
