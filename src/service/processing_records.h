// Records of threat processing: which threats a session processes, whose outcomes a
// query reports, the outcomes themselves, and which threats' files are restored. Every
// list names threats by their threat index (position in the session's threat list).
#pragma once

#include "service/process_status.h"

#include <vector>

namespace zel {

// Three 32-bit sequences, identical on the wire, distinct in element type and in the
// reader they use (unsigned long, unsigned int, process status).
using ULongArray = std::vector<unsigned long>;
using UIntArray = std::vector<unsigned int>;
using CodeArray = std::vector<ProcessStatusCode>;

// Second parameter of ProcessScanSessionResult.
struct ThreatProcessRequest {
    long ClearAllThread = 0;      // not 0: every threat of the session, list ignored
    unsigned int ProcessRequest = 0;  // 0: hand the selected threats to the engine
    ULongArray ThreatIndexList;
};

// Second parameter of QueryScanSessionThreatProcessResult.
struct ThreatProcessQuery {
    unsigned int QueryProcess = 0;  // must be 1
    ULongArray ThreatList;
};

// One threat's outcome in the answer of QueryScanSessionThreatProcessResult.
struct ThreatProcessResult {
    unsigned long ThreatIndex = 0;
    ProcessStatusCode Result = kStatusNone;
    CodeArray ResultExt;  // one code per file record of the threat
};

using ThreatProcessResultArray = std::vector<ThreatProcessResult>;

// Second parameter of RestoreFilesList.
struct RestoreFileList {
    UIntArray FileIndexList;
};

}  // namespace zel
