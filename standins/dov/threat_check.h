// The check before every action: the file may have changed since the scan found the
// threat (another run cleaned it, or its user wrote over it), and a file that no longer
// holds it is left alone.
#pragma once

#include <windows.h>

#include "scan_object.h"

namespace zel::dov {

// Whether the open file still holds the threat found in the object, read as the scan
// reads it and no further: the first bytes, or an archive's directory and the first
// bytes of its members. False when it cannot be read.
bool StillHoldsThreat(HANDLE file, const ScanObject& object);

}  // namespace zel::dov
