// The engine's archives: every member of a ZIP read (ZIP64 too), ZIPs inside ZIPs opened
// as members of the file, and whatever it cannot read reported as not scanned, with a
// session scan error while it is current, never as a clean member.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine_fixture.h"

namespace zel::test {
namespace {

using engine_kit::MakeZip;
using engine_kit::WithZip64End;
using engine_kit::ZipEntry;

class ArchiveScanTest : public EngineTest {
protected:
    // A scan of a folder holding only this file, with a recorder of its own.
    std::vector<RecordedEvent> ScanAlone(const std::wstring& name, const std::string& content, std::wstring* path) {
        recorder_ = RecordingCallback::Make();
        engine_kit::RemoveTree(tree_.Path(L"scan"));
        *path = tree_.Write(L"scan\\" + name, content);
        return Scan(tree_.Path(L"scan"));
    }
};

// levels archives, one inside the other, the innermost holding the member; each inner one
// is the member "l<level>.zip" of the one around it.
std::string Nested(int levels, const ZipEntry& member, bool deflate) {
    std::string archive = MakeZip({member});
    for (int level = levels - 1; level >= 1; --level) {
        archive = MakeZip({{"l" + std::to_string(level) + ".zip", archive, deflate}});
    }
    return archive;
}

// The path of a member inside levels nested archives built by Nested.
std::wstring NestedPath(const std::wstring& zip, int levels, const std::wstring& member) {
    std::wstring path = zip;
    for (int level = 1; level < levels; ++level) path += L"\\<l" + std::to_wstring(level) + L".zip>";
    return member.empty() ? path : path + L"\\<" + member + L">";
}

// The end of the member of that name (an archive that could not be read whole is
// reported as a member of that name too).
const RecordedEvent* MemberEndOf(const std::vector<RecordedEvent>& events, const std::wstring& name) {
    for (const RecordedEvent& e : events) {
        if (e.type == EventType::End && e.kind == Dov::kObjectKindMember && e.name == name) return &e;
    }
    return nullptr;
}

// Whether the engine reported a session scan error while the object of that name was
// between its begin and its end.
bool ScanErrorWhileCurrent(const std::vector<RecordedEvent>& events, const std::wstring& name) {
    bool inside = false;
    for (const RecordedEvent& e : events) {
        if (e.type == EventType::Begin && e.name == name) inside = true;
        if (e.type == EventType::End && e.name == name) return false;
        if (inside && e.type == EventType::ScanError && e.scanErrorCode == Dov::kSessionScanErrorCode) return true;
    }
    return false;
}

std::wstring OwnName(const RecordedEvent& e) {
    ComRef<Dov::IDovProcessInfo> process;
    if (e.object->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(process.put()), 0) != S_OK ||
        !process) {
        return L"(no process record)";
    }
    wchar_t* name = nullptr;
    if (process->GetOwnName(&name) != S_OK || name == nullptr) return {};
    std::wstring own = name;
    CoTaskMemFree(name);
    return own;
}

TEST_F(ArchiveScanTest, WhatAMemberCannotBeReadForIsReportedNotScanned) {
    const std::string eicar = dov_test::AntivirusTestString();
    const struct {
        const char* what;
        ZipEntry odd;
        std::wstring member;  // the object reported (empty: the archive itself)
        HRESULT code;
    } cases[] = {
        {"bzip2", {"b.com", eicar, false, 12}, L"b.com", Dov::kNotScannedUnsupportedMethod},
        {"LZMA", {"b.com", eicar, false, 14}, L"b.com", Dov::kNotScannedUnsupportedMethod},
        {"ZipCrypto", {"b.com", eicar, false, 0, true}, L"b.com", Dov::kNotScannedEncrypted},
        {"AES (method 99, encrypted)", {"b.com", eicar, false, 99, true}, L"b.com", Dov::kNotScannedEncrypted},
        {"deflate data that does not inflate", {"b.com", "\xFF\xFF\xFF\xFF not deflate", false, 8}, L"b.com",
         Dov::kNotScannedDamaged},
        {"a name with ..\\..\\", {"..\\..\\b.com", eicar, false}, L"", Dov::kNotScannedDamaged},
        {"a name with ../", {"sub/../../b.com", eicar, false}, L"", Dov::kNotScannedDamaged},
        {"a name with a NUL", {std::string("b.com\0.txt", 10), eicar, false}, L"", Dov::kNotScannedDamaged},
        {"a name of 60,000 bytes", {std::string(60000, 'n'), eicar, false}, L"", Dov::kNotScannedDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"pack.zip", MakeZip({{"ok.txt", "fine"}, c.odd, {"z.txt", "fine"}}), &zip);
        const std::wstring name = c.member.empty() ? zip : zip + L"\\<" + c.member + L">";
        const RecordedEvent* odd = MemberEndOf(events, name);
        ASSERT_NE(odd, nullptr) << "no member reported as " << testing::PrintToString(name);
        EXPECT_EQ(odd->resultCode, c.code);
        EXPECT_EQ(odd->threatFlag, 0u);
        EXPECT_EQ(odd->processPath, name);
        EXPECT_TRUE(ScanErrorWhileCurrent(events, name));
        // The members around it are read as ever, and the archive is no threat.
        for (const wchar_t* fine : {L"ok.txt", L"z.txt"}) {
            const RecordedEvent* end = EndOf(events, zip + L"\\<" + fine + L">");
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end->resultCode, 0);
        }
        EXPECT_EQ(events.back().name, zip);
        EXPECT_EQ(events.back().threatFlag, 0u);
        EXPECT_EQ(events.back().resultCode, 0);
    }
}

// Archives whose directory cannot be read, or lies: a clear "damaged" on the file (or,
// for a directory that breaks off, on the archive after the members read before), in
// bounded time, never a crash.
TEST_F(ArchiveScanTest, ADamagedArchiveIsReportedNotScanned) {
    const std::string whole = MakeZip({{"bad.com", dov_test::AntivirusTestString(), true}, {"b.txt", "b", false}});
    std::string pastTheEnd = whole;
    pastTheEnd[pastTheEnd.size() - 3] = '\x7F';  // the directory's offset points 2 GB past the end
    std::string hugeDirectory = whole;
    hugeDirectory[hugeDirectory.size() - 9] = '\x7F';  // a directory size of about 2 GB
    std::string noLocalHeader = whole;
    noLocalHeader[whole.find("PK\x03\x04", 1) + 1] = 'X';  // the second member's local header is gone
    const struct {
        const char* what;
        std::string content;
    } files[] = {
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"directory past the end", pastTheEnd},
        {"a directory of 2 GB claimed", hugeDirectory},
        {"a ZIP64 locator that points at itself", WithZip64End(whole, 2, true)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"damaged.zip", f.content, &zip);
        ASSERT_FALSE(events.empty());
        for (const RecordedEvent& e : events) {
            EXPECT_NE(e.kind, Dov::kObjectKindMember);
            EXPECT_EQ(e.threatFlag, 0u);
        }
        EXPECT_EQ(events.back().name, zip);
        EXPECT_EQ(events.back().resultCode, Dov::kNotScannedDamaged);
        EXPECT_TRUE(ScanErrorWhileCurrent(events, zip));
    }

    // Entries claimed past what the directory holds (4 billion), a member whose local
    // header is not where the directory says: the members readable are read, and what is
    // not is one damaged item (the archive, or that member).
    const struct {
        const char* what;
        std::string content;
        std::wstring damaged;  // the damaged item's name inside the archive (empty: the archive)
        size_t ends;           // objects reported
    } partly[] = {
        {"4 billion entries claimed", WithZip64End(whole, 4000000000ull), L"", 4},
        {"a member's local header missing", noLocalHeader, L"b.txt", 3},
    };
    for (const auto& f : partly) {
        SCOPED_TRACE(f.what);
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"damaged.zip", f.content, &zip);
        const RecordedEvent* bad = EndOf(events, zip + L"\\<bad.com>");
        ASSERT_NE(bad, nullptr);
        EXPECT_EQ(bad->threatFlag, 1u);
        const std::wstring name = f.damaged.empty() ? zip : zip + L"\\<" + f.damaged + L">";
        const RecordedEvent* damage = MemberEndOf(events, name);
        ASSERT_NE(damage, nullptr);
        EXPECT_EQ(damage->resultCode, Dov::kNotScannedDamaged);
        EXPECT_TRUE(ScanErrorWhileCurrent(events, name));
        EXPECT_EQ(OfType(events, EventType::End).size(), f.ends);
    }
}

TEST_F(ArchiveScanTest, Zip64EndRecordsAreRead) {
    const std::wstring zip = tree_.Write(
        L"scan\\big.zip", WithZip64End(MakeZip({{"a.txt", "fine"}, {"last.com", dov_test::AntivirusTestString()}}), 2));
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    const RecordedEvent* last = EndOf(events, zip + L"\\<last.com>");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->threatFlag, 1u);
    EXPECT_EQ(events.back().name, zip);
    EXPECT_EQ(events.back().threatFlag, 1u);
    EXPECT_EQ(events.back().resultCode, 0);
}

// A ZIP inside a ZIP, stored or deflated, to the deepest level opened: its members are
// members of the file, named through every level; one level deeper is not scanned.
TEST_F(ArchiveScanTest, ArchivesInsideArchivesAreOpenedToAFixedDepth) {
    const ZipEntry infected{"sub/bad.com", dov_test::AntivirusTestString()};
    const struct {
        int levels;
        bool deflate;
    } cases[] = {{2, false}, {2, true}, {5, true}, {5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.deflate ? " deflated" : " stored"));
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"outer.zip", Nested(c.levels, infected, c.deflate), &zip);
        const std::wstring path = NestedPath(zip, c.levels, L"sub/bad.com");
        const RecordedEvent* member = EndOf(events, path);
        ASSERT_NE(member, nullptr) << testing::PrintToString(path);
        EXPECT_EQ(member->threatFlag, 1u);
        EXPECT_EQ(member->kind, Dov::kObjectKindMember);
        EXPECT_EQ(member->processPath, path);
        // Its own name is its path inside the file: full path = file "\<" own name ">".
        EXPECT_EQ(zip + L"\\<" + OwnName(*member) + L">", path);
        ComRef<Dov::IDovProcessInfo> process;
        ASSERT_EQ(member->object->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(process.put()), 0),
                  S_OK);
        BOOL inside = FALSE;
        ASSERT_EQ(process->IsMemberOf(zip.c_str(), &inside), S_OK);
        EXPECT_TRUE(inside);
        DWORD state = 0;
        ASSERT_EQ(process->GetMemberState(&state), S_OK);
        EXPECT_EQ(state, Dov::kMemberStateArchive);
        // The file is the threat, acted on as a whole; the inner archives are not members.
        EXPECT_EQ(events.back().name, zip);
        EXPECT_EQ(events.back().threatFlag, 1u);
        const Dov::ScanObjectInfo* info = nullptr;
        ASSERT_EQ(events.back().object->GetInfo(&info), S_OK);
        EXPECT_EQ(info->allowedActions, Dov::kAllowDelete);
        EXPECT_EQ(OfType(events, EventType::End).size(), 2u);
    }

    std::wstring zip;
    const std::vector<RecordedEvent> events = ScanAlone(L"outer.zip", Nested(6, infected, true), &zip);
    const std::wstring tooDeep = NestedPath(zip, 6, L"");
    const RecordedEvent* member = EndOf(events, tooDeep);
    ASSERT_NE(member, nullptr) << testing::PrintToString(tooDeep);
    EXPECT_EQ(member->resultCode, Dov::kNotScannedNestedTooDeep);
    EXPECT_TRUE(ScanErrorWhileCurrent(events, tooDeep));
    EXPECT_EQ(events.back().threatFlag, 0u);
}

// A member that begins as a ZIP but is none, and a deflated inner ZIP past the limit the
// engine inflates into memory: each one item, not scanned.
TEST_F(ArchiveScanTest, AnInnerArchiveThatCannotBeOpenedIsOneItemNotScanned) {
    const std::string notAnArchive = "PK\x03\x04 and nothing of an archive after it";
    const std::string big(static_cast<size_t>(17) << 20, 'z');
    const std::string bigInner = MakeZip({{"big.txt", big, false}, {"bad.com", dov_test::AntivirusTestString()}});
    const struct {
        const char* what;
        std::string outer;
        HRESULT code;
    } cases[] = {
        {"begins as a ZIP only", MakeZip({{"in.zip", notAnArchive, false}}), Dov::kNotScannedDamaged},
        {"deflated past the limit", MakeZip({{"in.zip", bigInner, true}}), Dov::kNotScannedTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"outer.zip", c.outer, &zip);
        const RecordedEvent* inner = EndOf(events, zip + L"\\<in.zip>");
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->resultCode, c.code);
        EXPECT_TRUE(ScanErrorWhileCurrent(events, zip + L"\\<in.zip>"));
        EXPECT_EQ(OfType(events, EventType::End).size(), 2u);
    }
}

}  // namespace
}  // namespace zel::test
