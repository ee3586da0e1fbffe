// Failure injection of the stand-in engine, for integration tests: a slot of one of its
// interfaces answers a chosen code instead of doing its work.
//
// Components: Platform, TaskManager, LightTaskManager, Config, UpdateControl,
// ExtendFilter, PathNameFilter, ScanObject, ProcessInfo, TrustInfo, CloudVerdict,
// FileFormat. Slots are the interface slot numbers. Besides the interfaces, "DataFile.1":
// every read of one of the data folder's small files (quarantine index, quarantine and
// clean notes, config.json, trusted lists) reads the first half of the file and then
// fails with the code's Win32 error (ERROR_READ_FAULT for a code of another facility).
// "ArchiveWalk.1": the walk of every archive runs out of memory at its first entry, as an
// allocation that fails there (whatever the code).
//
// Set before the engine loads (or the restore tool starts: it shares the engine's store
// code) with the environment variable DOV_FAILURES, a list of
// "Component.slot=code" separated by ';' or ',' (code in hexadecimal with 0x, or
// decimal; without "=code", 0x80004005), e.g. "TaskManager.16=0x80004005;Config.8".
// Or at run time through the export DovInjectFailure (code 0 removes the entry);
// DovClearFailures removes every entry.
//
// Ending the process at a chosen step (as when the host is killed there): the environment
// variable DOV_TERMINATE_AT="<step>" or "<step>:<n>" ends the process with exit code 9
// the n-th time that step is reached (default the first). Steps:
//   scan.object         after a scanned file was reported to the task's callback
//   quarantine.noted    quarantining: the item's note (its index line to be) is written
//   quarantine.copied   the file's bytes are stored in the item
//   quarantine.listed   the index line is written; the original is still in place
//   quarantine.deleted  the original is deleted; the note is still there
//   quarantine.at-restart  the original is in use: its index line says "at-restart",
//                       its deletion at the next restart is not yet scheduled
//   quarantine.scheduled  that deletion is scheduled; the note is still there
//   backup.copied       a backup before cleaning is stored and not yet listed
//   clean.noted         cleaning: the clean's note is written; no copy yet
//   clean.written       the cleaned copy is whole on disk beside the file, which is unchanged
//   clean.replaced      the copy is at the file's name; the clean's note is still there
#pragma once

#include <windows.h>

extern "C" {
typedef HRESULT(__stdcall* DovInjectFailureFn)(const char* component, DWORD slot, HRESULT code);
typedef void(__stdcall* DovClearFailuresFn)();
}

inline constexpr char kDovInjectFailureExport[] = "DovInjectFailure";
inline constexpr char kDovClearFailuresExport[] = "DovClearFailures";
