// Threats as the engine reports them to a session, for tests of what the session then
// answers: threatened single files and archives whose members carry threats.
#pragma once

#include <string>
#include <vector>

#include "callback_fixture.h"

namespace zel::test {

// A file with a threat in a single-object format: listed as one threat.
inline FakeRef ThreatenedFile(const std::wstring& path, const std::wstring& virus) {
    FakeRef file = MakeObject(Dov::kObjectKindFile, path);
    file->info.threatFlag = 1;
    file->SetVirusName(virus);
    SetProcess(*file, 0, 0, path);
    SetFormat(*file, Dov::kFormatSingle);
    return file;
}

inline FakeRef ThreatenedMember(const std::wstring& archive, const std::wstring& member, const std::wstring& virus) {
    const std::wstring path = archive + L"\\<" + member + L">";
    FakeRef object = MakeObject(Dov::kObjectKindMember, path);
    object->info.threatFlag = 1;
    object->SetVirusName(virus);
    SetProcess(*object, 0, 0, path);
    object->process.memberState = Dov::kMemberStateArchive;
    object->process.container = archive;
    object->process.ownName = member;
    return object;
}

// An archive whose members m1.exe, m2.exe, ... carry the threats V1, V2, ...: one
// threat with a file record per member.
inline FakeRef ScanThreatenedArchive(Dov::IDovScanCallBack* events, const std::wstring& path, int members) {
    FakeRef archive = MakeObject(Dov::kObjectKindFile, path);
    archive->info.threatFlag = 1;
    SetFormat(*archive, Dov::kFormatContainer, 0, 1);
    events->OnObjectBegin(archive.get());
    for (int i = 1; i <= members; ++i) {
        FakeRef member = ThreatenedMember(path, L"m" + std::to_wstring(i) + L".exe", L"V" + std::to_wstring(i));
        events->OnObjectBegin(member.get());
        events->OnObjectEnd(member.get());
    }
    events->OnObjectEnd(archive.get());
    return archive;
}

}  // namespace zel::test
