// The per-slot failure table behind public/dov_failures.h.
#pragma once

#include <windows.h>

namespace zel::dov {

// Not an interface: the reads of the data folder's small files (quarantine index, notes,
// configuration, trusted lists), which read half of the file and then fail.
inline constexpr char kDataFileComponent[] = "DataFile";
constexpr DWORD kDataFileReadSlot = 1;
// Not an interface: the walk of an archive, which runs out of memory at its first entry.
inline constexpr char kArchiveWalkComponent[] = "ArchiveWalk";
constexpr DWORD kArchiveWalkMemorySlot = 1;

// 0 unless a failure is injected for the slot.
HRESULT InjectedFailure(const char* component, DWORD slot);
void InjectFailure(const char* component, DWORD slot, HRESULT code);
void ClearFailures();

}  // namespace zel::dov

// First statement of an interface slot's body.
#define DOV_FAILURE_POINT(component, slot)                                             \
    do {                                                                               \
        const HRESULT injected_ = ::zel::dov::InjectedFailure(component, slot);        \
        if (injected_ != 0) return injected_;                                          \
    } while (0)
