// Threat records of a session and the lists with which the four threat queries answer.
// Member names are the wire's own, spellings included ("VirusDesciption"; "ErrCode" in
// the file records, "ErrorCode" in the malware record).
#pragma once

#include "base/value_lists.h"
#include "service/process_status.h"

#include <string>
#include <vector>

namespace zel {

// One threatened file; a session keeps its threat lists in this record.
struct VirtualFileResultEx {
    std::wstring FileName;
    std::wstring FullPath;
    std::wstring ThreatName;
    unsigned int Result = 0;  // process status code
    unsigned long ThreatType = 0;
    unsigned int ThreatCheckingType = 0;  // 1: confirmed by trust check or cloud
};

// The plain form of the same file. FullPath does not travel.
struct VirtualFileResult {
    std::wstring FileName;
    std::wstring FullPath;
    std::wstring ThreatName;
    unsigned int Result = 0;
};

using VirtualFileResultArray = std::vector<VirtualFileResult>;
using VirtualFileResultExArray = std::vector<VirtualFileResultEx>;

// Files carried per threat in either file-threat answer.
constexpr size_t kMaxVirtualFilesPerThreat = 20;

// One threatened object (a file, or a container holding threatened files).
struct FileVirusThreatInfo {
    unsigned long FoundThreatIndex = 0;
    unsigned long ThreatId = 0;
    bool FileInWrapper = false;
    std::wstring FileFullPath;
    std::wstring VirusDesciption;
    unsigned int Result = 0;  // process status code
    int ErrCode = 0;          // the engine's result code for the object
    VirtualFileResultArray VirtualFiles;
};

struct FileVirusThreatInfoEx {
    unsigned long FoundThreatIndex = 0;
    unsigned long ThreatId = 0;
    bool FileInWrapper = false;
    std::wstring FileFullPath;
    std::wstring VirusDesciption;
    unsigned int Result = 0;
    int ErrCode = 0;
    VirtualFileResultExArray VirtualFiles;
    unsigned long ThreatType = 0;
    unsigned int ThreatCheckingType = 0;
};

struct AffectedRegEntry {
    std::wstring key;
    std::wstring value;
};

struct AffectedProcess {
    unsigned long ProcessId = 0;
    std::wstring ImagePath;
};

using AffectedRegEntryArray = std::vector<AffectedRegEntry>;
using AffectedProcessArray = std::vector<AffectedProcess>;

struct MalwareThreatInfo {
    unsigned long FoundThreatIndex = 0;
    unsigned long ThreatId = 0;
    AffectedRegEntryArray AffectedRegList;
    WStringArray FilesToBeFixed;
    WStringArray FilesToBeDeleted;
    AffectedProcessArray AffectedProcessList;
    unsigned int Result = 0;
    int ErrorCode = 0;
};

struct SysrepThreat {
    unsigned long Reserved = 0;  // carried by no member
    unsigned long ThreatId = 0;
};

using FileVirusThreatInfoArray = std::vector<FileVirusThreatInfo>;
using FileVirusThreatInfoExArray = std::vector<FileVirusThreatInfoEx>;
using MalwareThreatInfoArray = std::vector<MalwareThreatInfo>;
using SysrepThreatArray = std::vector<SysrepThreat>;

}  // namespace zel
