// The largest message of the service-manager pipe transport (its result codes are the
// pipe family of base/result_codes.h).
#pragma once

#include <windows.h>

#include "base/result_codes.h"

namespace zel {

// A frame announcing more than this many bytes is refused as a read failure: a peer's
// four length bytes must not make this process allocate up to 4 GiB. Service-manager
// answers (product lists included) are a few kilobytes.
constexpr DWORD kMaxPipeMessageBytes = 16u * 1024u * 1024u;

}  // namespace zel
