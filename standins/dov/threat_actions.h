// What the engine does to a threat when it cleans, deletes or quarantines it, and how
// it writes the outcome into the object's words:
// - done: action flag 0x1 (cleaned) or 0x2 (deleted or quarantined); in the process
//   record the done bit (0x1 clean, 0x2 delete, 0x4 quarantine) replaces the requested
//   bit (the same bit shifted by 12); a removal also settles a clean that failed before;
// - at the next restart (the file is in use): action flag 0x20000000 instead, the done
//   bit as above, the change scheduled with MoveFileExW(..., MOVEFILE_DELAY_UNTIL_REBOOT);
// - failed: no action flag; the planned action and the requested bit stay;
// - gone: the file, read again before any action, no longer holds the threat found
//   (changed since the scan): it is left as it is, the threat flag cleared and the
//   object skipped (bit 0 of the skip word), status 3.
// A new action on a file first takes back what the engine scheduled for it at restart
// before (pending_renames.h).
// A container is deleted or quarantined whole; its infected members get its outcome.
#pragma once

#include <windows.h>

#include "scan_object.h"

namespace zel::dov {

struct ActionPolicy {
    bool quarantine = false;               // quarantine instead of deleting; back up before cleaning
    bool deleteWhenCleanFails = false;
};

// Acts on the threat unless the engine already did or cannot; answers the process
// status code of the outcome (as the cloud record carries it).
DWORD ActOnThreat(ScanObject& object, const ActionPolicy& policy);

}  // namespace zel::dov
