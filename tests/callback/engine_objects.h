// Engine objects for the callback's tests: the engine kit's fakes, held by the library's
// own reference type, and the few record set-ups the tests repeat.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "support/engine_kit/fake_scan_object.h"

namespace zel::test {

using engine_kit::FakeScanObject;
using FakeRef = ComRef<FakeScanObject>;

inline FakeRef MakeObject(DWORD kind, const std::wstring& name) {
    return FakeScanObject::Make(kind, name);
}

// Marks the process record present and fills its action bits and planned action; the path goes
// through the kit's SetPath rather than into the record.
inline void SetProcess(FakeScanObject& o, DWORD actionBits, DWORD planned, const std::wstring& path) {
    o.process.present = true;
    o.process.record.actionBits = actionBits;
    o.process.record.plannedAction = planned;
    o.process.SetPath(path);
}

// The size defaults to the whole record; a test passes another size to hand the callback a record
// whose size field differs from it.
inline void SetTrust(FakeScanObject& o, DWORD verdict, DWORD size = sizeof(Dov::TrustInfoRecord)) {
    o.trust.present = true;
    o.trust.record.size = size;
    o.trust.record.verdict = verdict;
}

// An empty virus name leaves the record's name as it was rather than storing an empty one.
inline void SetCloud(FakeScanObject& o, DWORD verdict, DWORD status, const std::wstring& virus,
                     DWORD size = sizeof(Dov::CloudVerdictRecord)) {
    o.cloud.present = true;
    o.cloud.record.size = size;
    o.cloud.record.verdict = verdict;
    o.cloud.record.processStatus = status;
    if (!virus.empty()) o.cloud.SetVirusName(virus);
}

// Sets the size to the whole record every time; the defaults give no wrapper or outer class and
// members complete.
inline void SetFormat(FakeScanObject& o, DWORD formatClass, DWORD wrapperClass = 0, DWORD membersComplete = 1,
                      DWORD outerClass = 0) {
    o.format.present = true;
    o.format.record.size = sizeof(Dov::FileFormatRecord);
    o.format.record.formatClass = formatClass;
    o.format.record.outerClass = outerClass;
    o.format.record.wrapperClass = wrapperClass;
    o.format.record.membersComplete = membersComplete;
}

}  // namespace zel::test
