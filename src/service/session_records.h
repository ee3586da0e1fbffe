// The records with which a client opens a scan session, names what it scans and sets
// its options; the handle that names a session afterwards; the host event's value.
#pragma once

#include <windows.h>

#include <string>

namespace zel {

// Request to create a plain session.
struct ScanSessionBlock {
    GUID Name = {};  // the caller's identifier, echoed as the handle's "name"
    unsigned long DesiredAccess = 0;
    unsigned int Attributes = 0;
};

// Names one session: the caller's GUID echoed, and the key the service generated.
// Sessions are found by "key" alone.
struct ScanSessionHandle {
    GUID name = {};
    GUID key = {};
};

// One thing to scan; also the current target of a session's status.
struct ScanTarget {
    unsigned int TargetType = 0;
    std::wstring TargetName;
    unsigned long TargetId = 0;
};

// A signature library for a session (read, otherwise unused).
struct ScanSignLib {
    GUID SignLibKey = {};
    unsigned int SignLibType = 0;
    unsigned int SignPolicyType = 0;
};

// Request to create a cloud-assisted session. "TargetID" (capital D, unlike
// ScanTarget's "TargetId") is the session type: 0x10204 full disk, 0xFFFFFFFF plain.
struct CloudScanSessionBlock {
    ScanSessionBlock SessionBlock;
    unsigned long TargetID = 0;
};

// Five scan options, one byte each, in this order. "ScanArchieve" is the wire's own
// spelling.
struct ScanSessionOption {
    bool ScanArchieve = false;
    bool BackupFile = false;
    bool AutoFixFile = false;
    bool DeleteOnCleanFail = false;
    bool EnableAllDocument = false;
};

// Which file engine's option scope (0, 1 or 2; others mean 0).
struct FileEngineType {
    unsigned int EngineType = 0;
};

// Settings of the progress estimate; 0 leaves a setting unchanged.
struct ProgressOption {
    unsigned long UpdateDays = 0;  // periods of 3600 seconds
    unsigned long SampleSize = 0;
};

// How the scan was launched ("LauchWay" is the wire's own spelling).
struct ScanLaunchWay {
    unsigned int LauchWay = 0;
    unsigned long Extra = 0;
};

// A window into a session's threat list.
struct ThreatQueryRange {
    unsigned long StartIndex = 0;
    unsigned long TotalCount = 0;
};

// The value of the host event.
struct EventValue {
    long value = 0;
};

}  // namespace zel
