/*
 * Tests how scan reports are classified, using fake engine objects. Each table case builds a
 * readable object that carries a threat, lets its setup function change the records, and checks
 * the status word. It also checks that the object's reference count is back to 1 afterwards.
 * Further tests cover the trust-then-cloud checking type, cloud black verdicts and container
 * detection over item batches. GetFileSizeOnDisk is checked against the system's compressed-size
 * answer, and an import-hook seam counts when that query is asked.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <optional>
#include <string>

#include "support/import_hook.h"
#include "support/reference_count.h"
#include "support/test_folder.h"
#include "callback/engine_object_records.h"
#include "callback/result_classification.h"
#include "engine_objects.h"

namespace zel {
namespace {

using test::FakeRef;
using test::FakeScanObject;
using test::MakeObject;
using test::SetCloud;
using test::SetFormat;
using test::SetProcess;
using test::SetTrust;

// Short aliases for the engine's action bits keep the case table readable.
constexpr DWORD kCleaned = Dov::kActionCleaned, kDeleted = Dov::kActionDeleted, kIgnore = Dov::kActionIgnore,
                kTrust = Dov::kActionTrustChecked, kRestart = Dov::kActionAtRestart;
// kAuto is the default flags value of every table case unless the case names another.
constexpr uint32_t kAuto = kClassifyAutoClean, kOption = kClassifyOption;

using Setup = void (*)(FakeScanObject&);

// what labels failures, setup shapes the object, and expected is the status word. flags and final
// are passed straight to ClassifyScanResult.
struct ClassifyCase {
    const char* what;
    Setup setup;
    uint32_t expected;
    uint32_t flags = kAuto;
    bool final = false;
};

// Every case starts from a readable object that carries a threat and nothing else.
FakeRef Build(const ClassifyCase& c) {
    FakeRef object = MakeObject(Dov::kObjectKindFile, L"c:\\x.exe");
    object->info.threatFlag = 1;
    // Setup runs after the baseline, so a case can clear threatFlag again.
    c.setup(*object.get());
    return object;
}

// The size parameter lets a case make the process record one byte short to reach the
// unreadable-record branch.
void Process(FakeScanObject& o, DWORD actionBits, DWORD planned, DWORD size = sizeof(Dov::ProcessInfoRecord)) {
    SetProcess(o, actionBits, planned, L"c:\\x.exe");
    o.process.record.size = size;
}

// Both allowed-action words are set. The "one word only" case shows a delete allowed in only one
// of them does not give the delete status.
void Allow(FakeScanObject& o, DWORD a, DWORD b) {
    o.info.allowedActions = a;
    o.info.allowedActionsB = b;
}

// A failing HRESULT, stored in resultCode to simulate an engine error.
const HRESULT kFailedOn = static_cast<HRESULT>(0x80004005);

// Several rows differ only in flags: threat type 3 gives 3 under kOption but 1 under kAuto. A
// threat with no record gives 3 with auto-clean and 1 without.
const ClassifyCase kCases[] = {
    {"unreadable information", [](FakeScanObject& o) { o.info.size = sizeof(Dov::ScanObjectInfo) - 1; }, 0x80000001},
    {"skip bit 0", [](FakeScanObject& o) { o.info.skipBits = 1; }, 3},
    {"skip bit 1", [](FakeScanObject& o) { o.info.skipBits = 2; }, 3},
    {"engine refused, even when ignored",
     [](FakeScanObject& o) {
         o.info.actionFlags = kIgnore;
         // The failed result code outranks the ignore bit: this gives 0x81000001, not the 3 of the
         // plain ignored row.
         o.info.resultCode = Dov::kObjectFailedCode;
     },
     0x81000001},
    {"ignored", [](FakeScanObject& o) { o.info.actionFlags = kIgnore | kCleaned; }, 3},
    {"held and untreated",
     [](FakeScanObject& o) {
         o.info.threatFlag = 0;
         // A held object without a threat is skipped (3). The next row keeps the threat, passes
         // flags 0 and gets 1.
         o.info.holdValue = 1;
     },
     3},
    {"held with a threat is not skipped", [](FakeScanObject& o) { o.info.holdValue = 1; }, 1, 0},
    {"trusted",
     [](FakeScanObject& o) {
         o.info.actionFlags = kTrust;
         // A readable trust record with value 2 yields 32.
         SetTrust(o, 2);
     },
     32},
    {"trust check says threat",
     [](FakeScanObject& o) {
         o.info.actionFlags = kTrust;
         // Trust value 3 yields 1, the same status as an untrusted threat.
         SetTrust(o, 3);
     },
     1},
    {"trust record of the wrong size",
     [](FakeScanObject& o) {
         o.info.actionFlags = kTrust;
         // A trust record one byte short is treated like a missing one: 1.
         SetTrust(o, 2, sizeof(Dov::TrustInfoRecord) - 1);
     },
     1},
    {"trust check without record", [](FakeScanObject& o) { o.info.actionFlags = kTrust; }, 1},
    {"cleaned wins over deleted", [](FakeScanObject& o) { o.info.actionFlags = kCleaned | kDeleted; }, 4},
    {"deleted, no process record", [](FakeScanObject& o) { o.info.actionFlags = kDeleted; }, 5},
    {"deleted, quarantine done and requested",
     [](FakeScanObject& o) {
         o.info.actionFlags = kDeleted;
         // With both 0x4 and 0x4000 set, the delete status stays 5.
         Process(o, 0x4004, 0);
     },
     5},
    {"deleted, quarantine done",
     [](FakeScanObject& o) {
         o.info.actionFlags = kDeleted;
         // With only 0x4 set, the delete status becomes 9.
         Process(o, 0x4, 0);
     },
     9},
    {"deleted, quarantine requested",
     [](FakeScanObject& o) {
         o.info.actionFlags = kDeleted;
         // With only 0x4000 set, the status is also 9.
         Process(o, 0x4000, 0);
     },
     9},
    {"deleted, unreadable record",
     [](FakeScanObject& o) {
         o.info.actionFlags = kDeleted;
         // A short process record is ignored, so the status is the no-record 5.
         Process(o, 0x4, 0, sizeof(Dov::ProcessInfoRecord) - 1);
     },
     5},
    {"at restart, no record", [](FakeScanObject& o) { o.info.actionFlags = kRestart; }, 7},
    {"at restart, clean and quarantine differ",
     [](FakeScanObject& o) {
         o.info.actionFlags = kRestart;
         // At restart, 0x5 gives 6.
         Process(o, 0x5, 0);
     },
     6},
    {"at restart, quarantine differs",
     [](FakeScanObject& o) {
         o.info.actionFlags = kRestart;
         // At restart, 0x4 alone gives 10.
         Process(o, 0x4, 0);
     },
     10},
    {"at restart, nothing differs",
     [](FakeScanObject& o) {
         o.info.actionFlags = kRestart;
         // At restart, 0x5005 gives 7, the same as having no record.
         Process(o, 0x5005, 0);
     },
     7},
    {"clean, engine failed",
     [](FakeScanObject& o) {
         o.info.threatFlag = 0;
         // Without a threat a failed result code gives 0x80000001, not the clean status 1.
         o.info.resultCode = kFailedOn;
     },
     0x80000001},
    {"clean", [](FakeScanObject& o) { o.info.threatFlag = 0; }, 1},
    {"threat, no record, auto-clean", [](FakeScanObject&) {}, 3},
    {"threat, no record, no auto-clean", [](FakeScanObject&) {}, 1, 0},
    {"threat type 3, option set", [](FakeScanObject& o) { o.info.threatType = 3; }, 3, kOption},
    {"threat type 3, option clear", [](FakeScanObject& o) { o.info.threatType = 3; }, 1, kAuto},
    {"threat, process query fails", [](FakeScanObject& o) { o.FailSlot(19, E_FAIL); },
     0x80000001},
    {"threat, process record unreadable",
     [](FakeScanObject& o) { Process(o, 0, 2, sizeof(Dov::ProcessInfoRecord) - 1); },
     0x80000001},
    {"planned delete allowed",
     [](FakeScanObject& o) {
         Allow(o, 2, 2);
         // Planned value 2, allowed in both words, gives 0x80000005.
         Process(o, 0, 2);
     },
     0x80000005},
    {"planned delete allowed, quarantine asked",
     [](FakeScanObject& o) {
         Allow(o, 2, 2);
         // Adding 0x4000 to the planned delete gives 0x80000009.
         Process(o, 0x4000, 2);
     },
     0x80000009},
    {"planned delete allowed, final",
     [](FakeScanObject& o) {
         Allow(o, 2, 2);
         // The same setup with final true drops the high bit and gives 5.
         Process(o, 0x4000, 2);
     },
     5, kAuto, true},
    {"planned delete allowed by one word only",
     [](FakeScanObject& o) {
         Allow(o, 2, 1);
         // With flags 0 and only one word allowing the delete, the status stays 1.
         Process(o, 0, 2);
     },
     1, 0},
    {"planned clean allowed",
     [](FakeScanObject& o) {
         Allow(o, 1, 3);
         // Planned value 1, allowed by both words, gives 0x80000004.
         Process(o, 0, 1);
     },
     0x80000004},
    {"planned clean allowed, final",
     [](FakeScanObject& o) {
         Allow(o, 1, 1);
         // Unlike the delete, a final planned clean keeps its high bit: 0x80000004.
         Process(o, 0, 1);
     },
     0x80000004, kAuto, true},
    {"nothing planned, engine failed",
     [](FakeScanObject& o) {
         o.info.resultCode = kFailedOn;
         // Nothing planned plus a failed result code gives 0x80000001.
         Process(o, 0, 0);
     },
     0x80000001},
};

TEST(ClassifyScanResult, StatusOfEachReport) {
    for (const ClassifyCase& c : kCases) {
        const FakeRef object = Build(c);
        EXPECT_EQ(ClassifyScanResult(object.get(), c.flags, c.final), c.expected) << c.what;
        // A count above 1 means classification took a reference to a record holder and did not
        // release it.
        EXPECT_EQ(test::ReferencesOf(object), 1) << c.what << ": a record holder was kept";
    }
    // A null object is classified the same way as an unreadable one.
    EXPECT_EQ(ClassifyScanResult(nullptr, kAuto, false), 0x80000001u);
}

TEST(ClassifyScanResult, FinalMeansPlannedDeleteDone) {
    FakeRef object = MakeObject(Dov::kObjectKindFile, L"f");
    object->info.threatFlag = 1;
    Allow(*object.get(), 2, 2);
    Process(*object.get(), 0, 2);
    // The final entry point reports the planned delete as done (5), while the non-final call on
    // the same object gives 0x80000005.
    EXPECT_EQ(ClassifyFinalScanResult(object.get(), kAuto), 5u);
    EXPECT_EQ(ClassifyScanResult(object.get(), kAuto, false), 0x80000005u);
}

// Trust is checked before cloud. Trust 3 gives 1, and trust 2 falls through to cloud. A short
// trust record returns 0 without consulting cloud, even when cloud says black. Cloud 3 gives 1,
// cloud 2 gives 0, and a short cloud record gives 0.
TEST(ThreatCheckingType, TrustThenCloud) {
    struct Case {
        const char* what;
        std::optional<DWORD> trust;
        DWORD trustSize;
        std::optional<DWORD> cloud;
        DWORD cloudSize;
        uint32_t expected;
    };
    constexpr DWORD kTrust = sizeof(Dov::TrustInfoRecord);
    constexpr DWORD kCloud = sizeof(Dov::CloudVerdictRecord);
    const Case cases[] = {
        {"nothing", {}, kTrust, {}, kCloud, 0},
        {"trust says threat", 3, kTrust, {}, kCloud, 1},
        {"trust says trusted, cloud black", 2, kTrust, 3, kCloud, 1},
        {"trust unreadable stops", 3, kTrust - 1, 3, kCloud, 0},
        {"cloud black", {}, kTrust, 3, kCloud, 1},
        {"cloud white", {}, kTrust, 2, kCloud, 0},
        {"cloud unreadable", {}, kTrust, 3, kCloud - 1, 0},
    };
    for (const auto& c : cases) {
        FakeRef object = MakeObject(Dov::kObjectKindFile, L"f");
        if (c.trust) SetTrust(*object, *c.trust, c.trustSize);
        if (c.cloud) SetCloud(*object, *c.cloud, 0, L"", c.cloudSize);
        EXPECT_EQ(GetThreatCheckingType(object.get()), c.expected) << c.what;
    }
    EXPECT_EQ(GetThreatCheckingType(nullptr), 0u);
}

TEST(CloudBlackVerdict, JudgedByTheOnlyOrTheSecondItem) {
    FakeRef black = MakeObject(Dov::kObjectKindFile, L"b");
    black->info.threatFlag = 1;
    SetCloud(*black, 3, 5, L"v");
    FakeRef white = MakeObject(Dov::kObjectKindFile, L"w");
    white->info.threatFlag = 1;
    SetCloud(*white, 2, 5, L"v");
    FakeRef noThreat = MakeObject(Dov::kObjectKindFile, L"n");
    SetCloud(*noThreat, 3, 5, L"v");

    // One item is judged by itself. With two items only the second decides, so whiteFirst is black
    // and blackFirst is not. A second item without a threat, a null second item, a count of 0 and
    // a null array all give false.
    Dov::IDovScanObject* one[] = {black.get()};
    Dov::IDovScanObject* whiteFirst[] = {white.get(), black.get()};
    Dov::IDovScanObject* blackFirst[] = {black.get(), white.get()};
    Dov::IDovScanObject* secondNoThreat[] = {black.get(), noThreat.get()};
    Dov::IDovScanObject* secondNull[] = {black.get(), nullptr};
    EXPECT_TRUE(IsCloudBlackVerdict(one, 1));
    EXPECT_TRUE(IsCloudBlackVerdict(whiteFirst, 2));
    EXPECT_FALSE(IsCloudBlackVerdict(blackFirst, 2));
    EXPECT_FALSE(IsCloudBlackVerdict(secondNoThreat, 2));
    EXPECT_FALSE(IsCloudBlackVerdict(secondNull, 2));
    EXPECT_FALSE(IsCloudBlackVerdict(one, 0));
    EXPECT_FALSE(IsCloudBlackVerdict(nullptr, 1));
    // Black appears in several batches, yet its count is back to 1, so no check kept a reference.
    EXPECT_EQ(test::ReferencesOf(black), 1);
}

// A batch is a container's only with an outer item: a null first item is none.
TEST(CloudBatch, AContainerBatchStartsWithAnItemWithoutLinkedObject) {
    FakeRef outer = MakeObject(Dov::kObjectKindFile, L"c:\\b.zip");
    FakeRef inner = MakeObject(Dov::kObjectKindMember, L"c:\\b.zip\\<x.exe>");
    SetFormat(*inner, Dov::kFormatSingle);
    // Only the inner member is linked to an outer object. A batch that starts with it, or that has
    // just one item, is not a container.
    inner->format.linked = outer;
    Dov::IDovScanObject* container[] = {outer.get(), inner.get()};
    Dov::IDovScanObject* nullFirst[] = {nullptr, inner.get()};
    Dov::IDovScanObject* bothInner[] = {inner.get(), inner.get()};
    EXPECT_TRUE(IsContainerBatch(container, 2));
    EXPECT_FALSE(IsContainerBatch(nullFirst, 2));
    EXPECT_FALSE(IsContainerBatch(bothInner, 2));
    EXPECT_FALSE(IsContainerBatch(container, 1));
}

TEST(FileSizeOnDisk, SizeOrZero) {
    TestFolder folder(L"size");
    folder.Write(L"a.bin", std::string(1234, 'x'));
    EXPECT_EQ(GetFileSizeOnDisk(folder.File(L"a.bin").c_str()), 1234u);
    EXPECT_EQ(GetFileSizeOnDisk(folder.File(L"missing.bin").c_str()), 0u);
    EXPECT_EQ(GetFileSizeOnDisk(L""), 0u);
    // A null path is answered with 0 and not passed on.
    EXPECT_EQ(GetFileSizeOnDisk(nullptr), 0u);
}

// The system's own answer, the value the size must equal: 0 on an error.
uint64_t SystemCompressedSize(const std::wstring& path) {
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(path.c_str(), &high);
    // The low word can legitimately equal INVALID_FILE_SIZE for some sizes, so the last error
    // decides whether the call failed.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<uint64_t>(high) << 32) | low;
}

// A file of the given length, its bytes written or (past 64 KiB) left unwritten, and an
// attribute-setting control asked of it where given (which Wine may refuse or ignore).
void MakeFile(const std::wstring& path, uint64_t length, DWORD control = 0) {
    // CREATE_ALWAYS truncates a file left over from an earlier run.
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << GetLastError();
    DWORD done = 0;
    // The control's result is ignored, so on a file system that refuses it the file simply stays
    // plain.
    if (control == FSCTL_SET_SPARSE) {
        DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
    } else if (control == FSCTL_SET_COMPRESSION) {
        USHORT format = 1;  // the default compression format
        DeviceIoControl(file.get(), FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &done, nullptr);
    }
    // Up to 64 KiB the bytes are written. Beyond that, moving the end of file sets the length, so
    // a 5 GiB file needs no data written.
    if (length <= 65536) {
        const std::string bytes(static_cast<size_t>(length), 'z');
        ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
        return;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.get()));
}

// Over files of every kind the size equals the system's compressed-size answer; the
// large file's length needs the high word.
TEST(FileSizeOnDisk, EqualsTheSystemsCompressedSize) {
    TestFolder folder(L"size-kinds");
    const std::wstring sub = folder.File(L"sub");
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    MakeFile(folder.File(L"empty.bin"), 0);
    MakeFile(folder.File(L"small.bin"), 1234);
    // (5 << 30) + 123 = 5368709243, which puts 1 in the high word.
    MakeFile(folder.File(L"large.bin"), (5ull << 30) + 123);
    MakeFile(folder.File(L"sparse.bin"), 3u << 20, FSCTL_SET_SPARSE);
    MakeFile(folder.File(L"compressed.bin"), 40000, FSCTL_SET_COMPRESSION);
    MakeFile(folder.File(L"offline.bin"), 777);
    SetFileAttributesW(folder.File(L"offline.bin").c_str(), FILE_ATTRIBUTE_OFFLINE);
    // The system's answer itself is checked where it is known whatever Wine keeps.
    const struct {
        const wchar_t* name;
        // An empty optional marks answers that depend on what the file system keeps.
        std::optional<uint64_t> system;
    } cases[] = {
        {L"empty.bin", 0},          {L"small.bin", 1234},         {L"large.bin", (5ull << 30) + 123},
        {L"sparse.bin", {}},        {L"compressed.bin", {}},      {L"offline.bin", {}},
        {L"missing.bin", 0},        {L"sub", {}},
    };
    for (const auto& c : cases) {
        const std::wstring path = folder.File(c.name);
        const uint64_t system = SystemCompressedSize(path);
        // The subdirectory and the missing file are compared too, not only regular files.
        EXPECT_EQ(GetFileSizeOnDisk(path.c_str()), system) << "file " << std::string(path.begin(), path.end())
                                                          << ", attributes " << GetFileAttributesW(path.c_str());
        if (c.system) {
            EXPECT_EQ(system, *c.system);
        }
    }
    RemoveDirectoryW(sub.c_str());
}

// The counting seam: the test executable's imports of the attribute read and of the
// compressed-size query, replaced. The attribute read answers the real attributes with
// one more flag added, as a file system that keeps such a file would.
// The replacements call the system's functions through their own addresses: the
// imports are the replaced ones.
struct SizeQuerySeam {
    using AttributesFunction = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
    using CompressedFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    // Static fields are shared by the replacements and the test body, and each case resets them
    // before calling.
    static inline DWORD addedAttributes = 0;
    static inline int compressedCalls = 0;
    // Resolving through GetProcAddress on kernel32 reaches the real functions, not the replaced
    // import entries.
    static void* System(const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
    }
    static BOOL WINAPI Attributes(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
        // The function-local static resolves the address once, on the first call.
        static const auto system = reinterpret_cast<AttributesFunction>(System("GetFileAttributesExW"));
        const BOOL read = system(path, level, out);
        // Flags are added only when the real read succeeded, so a missing file still fails the
        // attribute read.
        if (read) static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(out)->dwFileAttributes |= addedAttributes;
        return read;
    }
    static DWORD WINAPI Compressed(LPCWSTR path, LPDWORD high) {
        static const auto system = reinterpret_cast<CompressedFunction>(System("GetCompressedFileSizeW"));
        ++compressedCalls;
        return system(path, high);
    }
};

// The compressed-size query is asked only for a file whose attributes say its room on
// disk may differ from its size; the answer is the same either way here.
TEST(FileSizeOnDisk, AsksTheCompressedSizeOnlyForFlaggedFiles) {
    TestFolder folder(L"size-seam");
    const std::wstring path = folder.File(L"a.bin");
    MakeFile(path, 4321);
    const struct {
        DWORD added;
        int expectedCalls;
    } cases[] = {
        {0, 0},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, 0},
        {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ENCRYPTED, 0},
        {FILE_ATTRIBUTE_COMPRESSED, 1},
        {FILE_ATTRIBUTE_SPARSE_FILE, 1},
        {FILE_ATTRIBUTE_REPARSE_POINT, 1},
        {FILE_ATTRIBUTE_OFFLINE, 1},
        {0x00040000, 1},  // recall on open
        {0x00400000, 1},  // recall on data access
    };
    const HMODULE self = GetModuleHandleW(nullptr);
    for (const auto& c : cases) {
        // Hooks are installed afresh inside each iteration and scoped to the loop body.
        ImportHook attributes(self, "kernel32.dll", "GetFileAttributesExW", reinterpret_cast<void*>(&SizeQuerySeam::Attributes));
        ImportHook compressed(self, "kernel32.dll", "GetCompressedFileSizeW", reinterpret_cast<void*>(&SizeQuerySeam::Compressed));
        ASSERT_TRUE(attributes.Installed() && compressed.Installed());
        SizeQuerySeam::addedAttributes = c.added;
        SizeQuerySeam::compressedCalls = 0;
        EXPECT_EQ(GetFileSizeOnDisk(path.c_str()), 4321u) << "added attributes " << c.added;
        EXPECT_EQ(SizeQuerySeam::compressedCalls, c.expectedCalls) << "added attributes " << c.added;
        SizeQuerySeam::compressedCalls = 0;
        // Even with flags added, a missing file or an empty path fails the attribute read, so the
        // compressed-size query must not be reached.
        EXPECT_EQ(GetFileSizeOnDisk(folder.File(L"missing.bin").c_str()), 0u);
        EXPECT_EQ(GetFileSizeOnDisk(L""), 0u);
        EXPECT_EQ(SizeQuerySeam::compressedCalls, 0) << "a missing file or an empty path";
    }
}

}  // namespace
}  // namespace zel
