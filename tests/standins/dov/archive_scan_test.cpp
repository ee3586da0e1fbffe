// The engine's archives: every member of a ZIP read (ZIP64 too), ZIPs inside ZIPs opened
// as members of the file, and whatever it cannot read reported as not scanned, with a
// session scan error while it is current, never as a clean member.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdint>

#include "dov_archive_limits.h"
#include "engine_fixture.h"
#include "support/engine_kit/empty_callback.h"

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

// The archive is where its end record says: after ZIP64 end records, and after other data
// before it (a self-extracting program, bytes put before it by cat).
TEST_F(ArchiveScanTest, TheArchiveIsReadWhereItsEndRecordSays) {
    const std::string zip = MakeZip({{"a.txt", "fine"}, {"last.com", dov_test::AntivirusTestString()}});
    const struct {
        const char* what;
        std::wstring name;
        std::string content;
    } cases[] = {
        {"ZIP64 end records", L"big.zip", WithZip64End(zip, 2)},
        {"a program before it (a self-extracting archive)", L"setup.exe", "MZ" + std::string(70000, '\x90') + zip},
        {"text before it (cat)", L"setup.exe", "some text\n" + zip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path;
        const std::vector<RecordedEvent> events = ScanAlone(c.name, c.content, &path);
        const RecordedEvent* last = EndOf(events, path + L"\\<last.com>");
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->threatFlag, 1u);
        EXPECT_EQ(events.back().name, path);
        EXPECT_EQ(events.back().threatFlag, 1u);
        EXPECT_EQ(events.back().resultCode, 0);
    }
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

// The end record's counts of entries (this disk's and all) set to the given value.
std::string WithCount(std::string zip, uint16_t count) {
    const size_t end = zip.size() - 22;  // MakeZip leaves no comment
    for (size_t at : {end + 8, end + 10}) {
        zip[at] = static_cast<char>(count & 0xFF);
        zip[at + 1] = static_cast<char>(count >> 8);
    }
    return zip;
}

// The end record's directory size changed by delta bytes.
std::string WithDirectorySizeChangedBy(std::string zip, int delta) {
    const size_t at = zip.size() - 22 + 12;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(zip[at + i]);
    size = static_cast<uint32_t>(static_cast<int64_t>(size) + delta);
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return zip;
}

// An archive whose directory has copies entries, all at the one local header of the member
// named "00000-<name>" (each named "<n>-<name>", n in five digits, as long as the header's
// name): the known overlapping-entries bomb.
std::string AtOneHeader(const ZipEntry& member, int copies) {
    ZipEntry first = member;
    first.name = "00000-" + member.name;
    const std::string one = MakeZip({first});
    size_t directory = 0;  // the end record's directory offset
    for (int i = 3; i >= 0; --i) directory = (directory << 8) | static_cast<unsigned char>(one[one.size() - 22 + 16 + i]);
    const std::string local = one.substr(0, directory);
    const std::string entry = one.substr(directory, one.size() - 22 - directory);
    std::string entries;
    for (int i = 0; i < copies; ++i) {
        char number[8];
        snprintf(number, sizeof number, "%05d-", i);
        const std::string name = number + member.name;
        std::string copy = entry.substr(0, 46) + name;
        copy[28] = static_cast<char>(name.size() & 0xFF);
        copy[29] = static_cast<char>(name.size() >> 8);
        entries += copy;
    }
    std::string zip = local + entries + one.substr(one.size() - 22);
    zip = WithCount(zip, static_cast<uint16_t>(copies));
    const uint32_t size = static_cast<uint32_t>(entries.size());
    for (int i = 0; i < 4; ++i) zip[zip.size() - 22 + 12 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return zip;
}

// levels archives, each of copies entries at one header, the innermost holding the test file.
std::string NestedAtOneHeader(int levels, int copies) {
    std::string archive = AtOneHeader({"eicar.com", dov_test::AntivirusTestString(), false}, copies);
    for (int level = levels - 1; level >= 1; --level) {
        archive = AtOneHeader({"l" + std::to_string(level) + ".zip", archive, false}, copies);
    }
    return archive;
}

size_t MemberEnds(const std::vector<RecordedEvent>& events) {
    size_t n = 0;
    for (const RecordedEvent& e : events) n += e.type == EventType::End && e.kind == Dov::kObjectKindMember ? 1 : 0;
    return n;
}

uint64_t PeakMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

// The directory, not the end record's count, says what an archive holds: every entry in
// it is read, and a count or size that does not fit it names the archive damaged.
TEST_F(ArchiveScanTest, EveryEntryOfTheDirectoryIsReadWhateverTheCountSays) {
    const std::string eicar = dov_test::AntivirusTestString();
    const std::string two = MakeZip({{"a.txt", "fine"}, {"last.com", eicar}});
    std::string garbage = two;  // bytes that are no entry inside the directory's size
    garbage.insert(garbage.size() - 22, "not an entry");
    garbage = WithDirectorySizeChangedBy(garbage, 12);
    const struct {
        const char* what;
        std::string content;
        bool threatFound;
        bool damaged;
    } cases[] = {
        {"the count says 1 of 2 (as one wrapped at 65,536 says fewer)", WithCount(two, 1), true, false},
        {"the count says 0 of 2", WithCount(two, 0), true, false},
        {"a ZIP64 count of 1 of 2", WithZip64End(two, 1), true, false},
        {"the count says 3 of 2", WithCount(two, 3), true, true},
        {"the directory's size ends inside its last entry", WithDirectorySizeChangedBy(two, -5), false, true},
        {"bytes that are no entry inside the directory", garbage, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"lies.zip", c.content, &zip);
        const RecordedEvent* last = EndOf(events, zip + L"\\<last.com>");
        EXPECT_EQ(last != nullptr && last->threatFlag == 1u, c.threatFound);
        const RecordedEvent* damage = MemberEndOf(events, zip);
        EXPECT_EQ(damage != nullptr && damage->resultCode == Dov::kNotScannedDamaged, c.damaged);
        EXPECT_EQ(ScanErrorWhileCurrent(events, zip), c.damaged);
        EXPECT_EQ(events.back().name, zip);
        EXPECT_EQ(events.back().threatFlag, c.threatFound ? 1u : 0u);
    }
}

// An entry is a folder only when it holds nothing: one named as a folder ("", "/", "sub/")
// that holds data is scanned as any member.
TEST_F(ArchiveScanTest, AnEntryNamedAsAFolderIsScannedWhenItHoldsData) {
    const std::string eicar = dov_test::AntivirusTestString();
    const struct {
        std::string name;
        bool deflate;
    } cases[] = {{"sub/", false}, {"sub/", true}, {"/", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name) + (c.deflate ? " deflated" : " stored"));
        std::wstring zip;
        const std::vector<RecordedEvent> events =
            ScanAlone(L"folders.zip", MakeZip({{"empty/", "", false}, {"empty2/", "", true}, {c.name, eicar, c.deflate}}), &zip);
        // The real folders are no members; the one with data is, and a threat.
        ASSERT_EQ(MemberEnds(events), 1u);
        const std::wstring wide(c.name.begin(), c.name.end());
        const RecordedEvent* member = MemberEndOf(events, wide.empty() ? zip : zip + L"\\<" + wide + L">");
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->threatFlag, 1u);
        EXPECT_EQ(events.back().threatFlag, 1u);
    }
}

// Many entries at one local header (the overlapping-entries bomb): the header's member is
// read once, the archive named for the rest, and what the walk visits and holds stays
// within the bounds of one read, however the copies multiply over the levels.
TEST_F(ArchiveScanTest, OverlappingEntriesAreReadOnceAndTheArchiveNamed) {
    const std::wstring kInnermost = L"\\<00000-l1.zip>\\<00000-l2.zip>\\<00000-l3.zip>\\<00000-l4.zip>";
    const std::string bigInner = MakeZip({{"eicar.com", dov_test::AntivirusTestString(), false},
                                    {"zero.bin", std::string((15u << 20), '\0'), false}});
    const struct {
        const char* what;
        std::string content;
        std::wstring member;    // the test file's path inside the file
        std::wstring overlapping;  // the archive named for overlapping entries
    } cases[] = {
        {"5 levels of 10 entries at one header (100,000 members unbounded)", NestedAtOneHeader(5, 10),
         kInnermost + L"\\<00000-eicar.com>", L""},
        {"5 levels of 16", NestedAtOneHeader(5, 16), kInnermost + L"\\<00000-eicar.com>", kInnermost},
        {"65,534 entries at one header", AtOneHeader({"eicar.com", dov_test::AntivirusTestString(), false}, 65534),
         L"\\<00000-eicar.com>", L""},
        {"100 entries at one deflated inner ZIP of 15 MiB", AtOneHeader({"in.zip", bigInner, true}, 100),
         L"\\<00000-in.zip>\\<eicar.com>", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t peakBefore = PeakMemory();
        std::wstring zip;
        const std::vector<RecordedEvent> events = ScanAlone(L"bomb.zip", c.content, &zip);
        const RecordedEvent* found = EndOf(events, zip + c.member);
        ASSERT_NE(found, nullptr) << testing::PrintToString(zip + c.member);
        EXPECT_EQ(found->threatFlag, 1u);
        const RecordedEvent* named = MemberEndOf(events, zip + c.overlapping);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->resultCode, Dov::kNotScannedOverlapping);
        EXPECT_TRUE(ScanErrorWhileCurrent(events, zip + c.overlapping));
        // One member read, and one archive named, at each level at most (and the members
        // of the inner ZIP).
        EXPECT_LE(MemberEnds(events), 10u);
        EXPECT_EQ(events.back().threatFlag, 1u);
        // The walk holds at most one inflated inner archive here (of 16 MiB at most), besides
        // the file's cache and what the recorder keeps of a few events.
        EXPECT_LT(PeakMemory() - peakBefore, uint64_t{32} << 20);
    }
}

// Counts the members a scan reports and keeps only what it could not read: for archives of
// more members than a recorder should hold. It lives on the test's stack, past the task.
class MemberCounter final : public engine_kit::EmptyCallback {
public:
    struct NotScanned {
        std::wstring name;
        HRESULT code;
    };
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject* object) override {
        const Dov::ScanObjectInfo* info = nullptr;
        if (object->GetInfo(&info) != S_OK || info == nullptr) return S_OK;
        if (info->kind == Dov::kObjectKindMember) ++members;
        if (info->resultCode != 0) notScanned.push_back({info->name, info->resultCode});
        return S_OK;
    }

    uint64_t members = 0;
    std::vector<NotScanned> notScanned;
};

// Past the bounds of what one file's walk reads (members over every level, bytes
// inflated), the rest of the file is not read and the file is named too large to open.
TEST_F(ArchiveScanTest, WhatOneFileCostsIsBounded) {
    // 50 x 50 x 50 distinct members, the middle archives deflated: 125,000 members.
    std::vector<ZipEntry> leaves, middles, outers;
    for (int i = 0; i < 50; ++i) leaves.push_back({"m" + std::to_string(i) + ".txt", "x", false});
    const std::string leaf = MakeZip(leaves);
    for (int i = 0; i < 50; ++i) middles.push_back({"c" + std::to_string(i) + ".zip", leaf, false});
    const std::string middle = MakeZip(middles);
    for (int i = 0; i < 50; ++i) outers.push_back({"b" + std::to_string(i) + ".zip", middle, true});
    // 17 deflated inner archives of 15.5 MiB each: more than the bytes inflated allow.
    const std::string big = MakeZip({{"zero.bin", std::string(31u << 19, '\0'), false}});
    std::vector<ZipEntry> bigs;
    for (int i = 0; i < 17; ++i) bigs.push_back({"z" + std::to_string(i) + ".zip", big, true});
    const struct {
        const char* what;
        std::string content;
        uint64_t members;  // read before the bound
    } cases[] = {
        {"125,000 members", MakeZip(outers), dov_limits::kMostArchiveMembers},
        {"17 inner archives of 15.5 MiB", MakeZip(bigs), dov_limits::kMostInflatedBytes / big.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine_kit::RemoveTree(tree_.Path(L"scan"));
        const std::wstring zip = tree_.Write(L"scan\\bounded.zip", c.content);
        MemberCounter counter;
        Dov::DovTask* task = nullptr;
        ASSERT_EQ(engine_.Tasks()->CreateTask(&task, 0, nullptr), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetCallbacks(task, static_cast<Dov::IDovScanCallBack*>(&counter), nullptr, 0), S_OK);
        ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
        RunToEnd(task, 120000);
        ASSERT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
        // Every member read up to the bound, then the file itself named once.
        EXPECT_EQ(counter.members, c.members + 1);
        ASSERT_EQ(counter.notScanned.size(), 1u);
        EXPECT_EQ(counter.notScanned[0].name, zip);
        EXPECT_EQ(counter.notScanned[0].code, Dov::kNotScannedTooLarge);
    }
}

// A walk that cannot finish (here its memory runs out) names the file as not finished,
// with a session scan error while it is current, never as clean; the run goes on.
TEST_F(ArchiveScanTest, AWalkThatFailsNamesTheFile) {
    ASSERT_EQ(engine_.InjectFailure("ArchiveWalk", 1, E_OUTOFMEMORY), S_OK);
    const std::wstring zip = tree_.Write(L"scan\\pack.zip", MakeZip({{"a.txt", "fine"}, {"bad.com", dov_test::AntivirusTestString()}}));
    const std::wstring plain = tree_.Write(L"scan\\z.com", dov_test::AntivirusTestString());
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    ASSERT_EQ(engine_.InjectFailure("ArchiveWalk", 1, 0), S_OK);
    const RecordedEvent* file = EndOf(events, zip);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->kind, Dov::kObjectKindFile);
    EXPECT_EQ(file->resultCode, Dov::kNotScannedUnfinished);
    EXPECT_TRUE(ScanErrorWhileCurrent(events, zip));
    EXPECT_EQ(MemberEnds(events), 0u);
    const RecordedEvent* other = EndOf(events, plain);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->threatFlag, 1u);
}

}  // namespace
}  // namespace zel::test
