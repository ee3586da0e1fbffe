// Where the component runtime comes from: the host's copy, the registry record, the
// folder of the library (recording it), nowhere else. A probe DLL stands for the library
// in three folders; this executable's folder holds the "zelcomm.dat" each case writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "host/library_locator.h"
#include "support/import_hook.h"
#include "support/runtime_dll.h"

namespace zel {
namespace {

using LoadFn = HRESULT(__stdcall*)(BOOL);
using UnloadFn = void(__stdcall*)();
using StateFn = void(__stdcall*)(HMODULE*, BOOL*, BOOL*);

// The zelcomm.dat written in SetUp maps qorcom.dll to this HKLM key. Record and SetRecord use its
// default value, and SetUp and TearDown delete the key so every case starts with no record.
constexpr wchar_t kRecordKey[] = L"SOFTWARE\\Tarvo\\ZelLocatorTest\\QorCom";

std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// The probe folders sit beside this executable's folder. They are resolved to full paths so they
// can be compared with module paths.
std::wstring Folder(const wchar_t* name) { return FullPath(BesideTestExecutable(L"..\\") + name); }

std::wstring ModulePath(HMODULE module) {
    std::wstring path;
    GetModuleFilePath(module, path);
    return path;
}

// CREATE_ALWAYS replaces any earlier file. The text always starts with the [ProductInfo] header,
// and productInfo supplies the lines under it, so "" leaves the section empty.
void WriteZelCommDat(const std::string& productInfo) {
    const std::string text = "[ProductInfo]\r\n" + productInfo;
    UniqueFileHandle file(CreateFileW(BesideTestExecutable(L"zelcomm.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      0, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// bytes is one wide character short of the zero-filled buffer, so the result stays NUL-terminated.
// Any failure, including a missing key, gives "".
std::wstring Record() {
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kRecordKey, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) != 0) return L"";
    return value;
}

// The byte count is size()+1 characters, so the terminating NUL is stored with the path.
void SetRecord(const std::wstring& path) {
    UniqueHKey key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

// The record as the library itself writes it: the characters only, no terminator. The
// data is followed by a non-NUL character, so the registry stores exactly those bytes.
void SetRecordWithoutTerminator(const std::wstring& path) {
    const std::wstring data = path + L"#";
    UniqueHKey key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    // For a 10-character path this stores 20 bytes; the '#' lies just past them.
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(path.size() * sizeof(wchar_t)));
}

// Returns the stored size in bytes of the default value, or 0 when the key cannot be opened. It is
// used to confirm that no terminator was stored.
DWORD StoredRecordBytes() {
    UniqueHKey key;
    DWORD bytes = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, key.put()) != 0) return 0;
    RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &bytes);
    return bytes;
}

// The probe's loads by LoadLibraryExW, answered as a system without the safe search
// order answers: its flag is refused with the given code, every other load finds nothing.
using LoadCall = std::pair<std::wstring, DWORD>;
// RefuseSafeSearch appends each (name, flags) pair here in call order, so a case can compare the
// exact sequence. Each case clears it before running.
std::vector<LoadCall> g_loadCalls;
DWORD g_safeSearchRefusal = ERROR_INVALID_PARAMETER;

HMODULE WINAPI RefuseSafeSearch(LPCWSTR name, HANDLE, DWORD flags) {
    g_loadCalls.emplace_back(name, flags);
    SetLastError(flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS ? g_safeSearchRefusal : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

class QorComLocatorTest : public ::testing::Test {
protected:
    // Each case starts with no record and a [ProductInfo] line pointing qorcom.dll at kRecordKey.
    // Cases that need no key, or another name, overwrite the file.
    void SetUp() override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRecordKey);
        WriteZelCommDat("qorcom.dll=SOFTWARE\\Tarvo\\ZelLocatorTest\\QorCom\r\n");
    }
    void TearDown() override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRecordKey);
        DeleteFileW(BesideTestExecutable(L"zelcomm.dat").c_str());
    }

    // Loads the probe of a folder ("alone", "with_runtime", "with_bad_runtime").
    void UseProbe(const wchar_t* folder) {
        // Each folder holds its own probe.dll, so the binding's library folder is that folder,
        // holding a runtime or not.
        probe_ = std::make_unique<RuntimeDll>(Folder(folder) + L"\\probe.dll");
        ASSERT_TRUE(probe_->Loaded());
        load_ = probe_->Entry<LoadFn>("probe_qorcom_load");
        unload_ = probe_->Entry<UnloadFn>("probe_qorcom_unload");
        state_ = probe_->Entry<StateFn>("probe_qorcom_state");
    }
    struct State {
        HMODULE module;
        BOOL loadedByUs;
        BOOL entriesBound;
    };
    // Reads the binding through probe_qorcom_state. UseProbe must run first, because state_ is
    // null until then.
    State Now() const {
        State s{};
        state_(&s.module, &s.loadedByUs, &s.entriesBound);
        return s;
    }
    static bool IsLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

    std::unique_ptr<RuntimeDll> probe_;
    LoadFn load_ = nullptr;
    UnloadFn unload_ = nullptr;
    StateFn state_ = nullptr;
    // hostRuntime_ is the runtime beside this executable. besideRuntime_ is the copy next to the
    // with_runtime probe.
    const std::wstring hostRuntime_ = FullPath(BesideTestExecutable(ZEL_HOST_QORCOM));
    const std::wstring besideRuntime_ = Folder(L"with_runtime") + L"\\qorcom.dll";
};

// The test loads the host's runtime before the probe's first load. load_ then returns 1, the
// module is the host's handle and loadedByUs is false. unload_ leaves that module loaded, nothing
// is recorded, and FreeLibrary drops the test's own reference.
TEST_F(QorComLocatorTest, TheHostsCopyIsBoundNeverRecordedNeverReleased) {
    HMODULE host = LoadLibraryW(hostRuntime_.c_str());  // the host's one reference
    ASSERT_NE(host, nullptr);
    UseProbe(L"with_runtime");
    EXPECT_EQ(load_(TRUE), 1) << "bound when the binding was created";
    State s = Now();
    EXPECT_EQ(s.module, host);
    EXPECT_FALSE(s.loadedByUs);
    EXPECT_TRUE(s.entriesBound);
    unload_();
    EXPECT_TRUE(IsLoaded(hostRuntime_));
    EXPECT_EQ(Record(), L"");
    FreeLibrary(host);
}

// The record names the host's runtime and the alone probe has none beside it, so the record path
// is loaded with loadedByUs true. A second load returns 1 and keeps the same module, and unload_
// frees it until the DLL leaves the process.
TEST_F(QorComLocatorTest, TheRecordedPathIsLoadedAndReleasedByUnload) {
    SetRecord(hostRuntime_);
    UseProbe(L"alone");
    EXPECT_EQ(load_(TRUE), 0);
    State s = Now();
    ASSERT_NE(s.module, nullptr);
    EXPECT_EQ(_wcsicmp(ModulePath(s.module).c_str(), hostRuntime_.c_str()), 0) << ModulePath(s.module);
    EXPECT_TRUE(s.loadedByUs);
    EXPECT_TRUE(s.entriesBound);
    EXPECT_EQ(load_(TRUE), 1) << "loaded twice: nothing changes";
    EXPECT_EQ(Now().module, s.module);
    unload_();
    EXPECT_EQ(Now().module, nullptr);
    EXPECT_FALSE(IsLoaded(hostRuntime_));
}

// The first load finds no record, loads the runtime from the probe's folder and records that path.
// The record is then rewritten in lower case, the next load still succeeds from it, and the record
// stays exactly as set.
TEST_F(QorComLocatorTest, TheRuntimeBesideTheLibraryIsLoadedAndRecorded) {
    UseProbe(L"with_runtime");
    EXPECT_EQ(load_(TRUE), 0);
    State s = Now();
    ASSERT_NE(s.module, nullptr);
    EXPECT_TRUE(s.loadedByUs);
    const std::wstring loaded = ModulePath(s.module);
    EXPECT_EQ(_wcsicmp(loaded.c_str(), besideRuntime_.c_str()), 0) << loaded;
    EXPECT_EQ(_wcsicmp(Record().c_str(), besideRuntime_.c_str()), 0) << Record();
    // The next start finds it in the record (kept as it was: other letter case here).
    unload_();
    std::wstring otherCase = Record();
    CharLowerBuffW(otherCase.data(), static_cast<DWORD>(otherCase.size()));
    SetRecord(otherCase);
    EXPECT_EQ(load_(TRUE), 0);
    EXPECT_NE(Now().module, nullptr);
    EXPECT_EQ(Record(), otherCase);
}

// The recorded file does not exist, so the folder runtime is used and its path replaces the stale
// record.
TEST_F(QorComLocatorTest, AStaleRecordIsOverwrittenWithThePathBesideTheLibrary) {
    SetRecord(L"C:\\nowhere\\qorcom.dll");
    UseProbe(L"with_runtime");
    EXPECT_EQ(load_(TRUE), 0);
    ASSERT_NE(Now().module, nullptr);
    EXPECT_EQ(_wcsicmp(Record().c_str(), besideRuntime_.c_str()), 0) << Record();
}

// The [ProductInfo] line names other.dll rather than qorcom.dll, so no key is configured. The
// folder runtime still loads, but nothing is written.
TEST_F(QorComLocatorTest, WithoutAConfiguredKeyNothingIsRecorded) {
    WriteZelCommDat("other.dll=SOFTWARE\\Tarvo\\ZelLocatorTest\\QorCom\r\n");
    UseProbe(L"with_runtime");
    EXPECT_EQ(load_(TRUE), 0);
    EXPECT_NE(Now().module, nullptr);
    EXPECT_EQ(Record(), L"");
}

// With preferRegistered FALSE the folder runtime is loaded even though the record names a loadable
// one, and the record is left as it was.
TEST_F(QorComLocatorTest, WithoutPreferRegisteredTheFolderWinsAndNothingIsRecorded) {
    SetRecord(hostRuntime_);
    UseProbe(L"with_runtime");
    EXPECT_EQ(load_(FALSE), 0);
    State s = Now();
    ASSERT_NE(s.module, nullptr);
    EXPECT_EQ(_wcsicmp(ModulePath(s.module).c_str(), besideRuntime_.c_str()), 0);
    EXPECT_EQ(Record(), hostRuntime_);
}

// The load still returns 0, but a runtime missing an entry the binding needs ends with nothing
// bound and the DLL freed again.
TEST_F(QorComLocatorTest, ARuntimeWithoutUninitializeIsNotBoundAndIsReleased) {
    UseProbe(L"with_bad_runtime");
    EXPECT_EQ(load_(TRUE), 0);
    State s = Now();
    EXPECT_EQ(s.module, nullptr);
    EXPECT_FALSE(s.entriesBound);
    EXPECT_FALSE(IsLoaded(Folder(L"with_bad_runtime") + L"\\qorcom.dll"));
}

// No key is configured and the alone probe has no runtime beside it. The current directory and
// PATH both point at a folder that holds one, yet the load must bind nothing and leave that
// runtime unloaded.
TEST_F(QorComLocatorTest, ARuntimeInTheCurrentDirectoryOrOnPathIsNeverLoaded) {
    WriteZelCommDat("");
    UseProbe(L"alone");
    const std::wstring planted = Folder(L"with_runtime");
    ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
    SetEnvironmentVariableW(L"PATH", planted.c_str());
    EXPECT_EQ(load_(TRUE), 0);
    EXPECT_EQ(Now().module, nullptr);
    EXPECT_FALSE(IsLoaded(besideRuntime_));
}

// Only a refused flag (not a runtime that is simply absent) leads to the system folder,
// and there by the full path, so the current directory and PATH stay out of the search.
TEST_F(QorComLocatorTest, WithoutTheSafeSearchOrderTheSystemFolderIsNamedInFull) {
    WriteZelCommDat("");
    UseProbe(L"alone");
    // Patches the probe's kernel32 LoadLibraryExW import, so every load the probe makes goes
    // through RefuseSafeSearch.
    ImportHook hook(probe_->Module(), "kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&RefuseSafeSearch));
    ASSERT_TRUE(hook.Installed());
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const LoadCall safeSearch{L"qorcom.dll", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS};
    const LoadCall systemFolder{std::wstring(system) + L"\\qorcom.dll", LOAD_WITH_ALTERED_SEARCH_PATH};
    const struct {
        DWORD refusal;
        std::vector<LoadCall> expected;
    } cases[] = {{ERROR_INVALID_PARAMETER, {safeSearch, systemFolder}}, {ERROR_MOD_NOT_FOUND, {safeSearch}}};
    for (const auto& c : cases) {
        g_loadCalls.clear();
        g_safeSearchRefusal = c.refusal;
        EXPECT_EQ(load_(TRUE), 0);
        EXPECT_EQ(Now().module, nullptr);
        EXPECT_EQ(g_loadCalls, c.expected) << "refused with " << c.refusal;
    }
}

// RecordPath compares the new path with the stored one without regard to case. The lower-case form
// writes nothing, so the stored letters stay upper case, while a different path replaces the
// record.
TEST_F(QorComLocatorTest, RecordingTheRecordedPathInOtherCaseWritesNothing) {
    SetRecord(L"C:\\Some\\Folder\\QORCOM.DLL");
    const LibraryLocator locator(L"qorcom.dll");
    EXPECT_EQ(locator.RecordPath(L"c:\\some\\folder\\qorcom.dll"), 0);
    EXPECT_EQ(Record(), L"C:\\Some\\Folder\\QORCOM.DLL");
    EXPECT_EQ(locator.RecordPath(L"C:\\Other\\qorcom.dll"), 0);
    // Lands in the key [ProductInfo] names.
    EXPECT_EQ(Record(), L"C:\\Other\\qorcom.dll");
    // Written without the terminator in the byte count.
    DWORD bytes = 0;
    RegGetValueW(HKEY_LOCAL_MACHINE, kRecordKey, nullptr, RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr, &bytes);
    EXPECT_GE(bytes, 40u);
}

// With an empty [ProductInfo] section there is no configured key, so both the read and the write
// answer kNoLibraryPathRecord.
TEST_F(QorComLocatorTest, WithoutAKeyTheRegistryStepsAnswerNoRecord) {
    WriteZelCommDat("");
    const LibraryLocator locator(L"qorcom.dll");
    wchar_t buffer[kLibraryPathChars];
    EXPECT_EQ(locator.ReadRegisteredPath(buffer, kLibraryPathChars), kNoLibraryPathRecord);
    EXPECT_EQ(locator.RecordPath(L"C:\\x\\qorcom.dll"), kNoLibraryPathRecord);
}

// The stored value is exactly size()*2 bytes with no NUL. The '#' fill means the comparison passes
// only if ReadRegisteredPath ends the copy with its own terminator, and the probe then loads that
// same path.
TEST_F(QorComLocatorTest, ARecordStoredWithoutTerminatorIsReadAndLoaded) {
    SetRecordWithoutTerminator(hostRuntime_);
    ASSERT_EQ(StoredRecordBytes(), hostRuntime_.size() * sizeof(wchar_t));
    const LibraryLocator locator(L"qorcom.dll");
    std::wstring buffer(kLibraryPathChars, L'#');  // no terminator unless the read gives one
    EXPECT_EQ(locator.ReadRegisteredPath(buffer.data(), kLibraryPathChars), 0);
    EXPECT_EQ(std::wstring(buffer.c_str()), hostRuntime_);

    UseProbe(L"alone");
    EXPECT_EQ(load_(TRUE), 0);
    const State s = Now();
    ASSERT_NE(s.module, nullptr);
    EXPECT_EQ(_wcsicmp(ModulePath(s.module).c_str(), hostRuntime_.c_str()), 0) << ModulePath(s.module);
}

// A buffer of exactly size() characters fits the path but leaves no room for a terminator, so the
// read must fail. With kLibraryPathChars it succeeds and returns the whole path.
TEST_F(QorComLocatorTest, ARecordThatFillsTheBufferWithoutTerminatorNamesNothing) {
    SetRecord(hostRuntime_);
    const LibraryLocator locator(L"qorcom.dll");
    std::wstring buffer(hostRuntime_.size(), L'\0');
    EXPECT_NE(locator.ReadRegisteredPath(buffer.data(), static_cast<DWORD>(buffer.size())), 0);
    std::wstring roomy(kLibraryPathChars, L'\0');
    EXPECT_EQ(locator.ReadRegisteredPath(roomy.data(), kLibraryPathChars), 0);
    EXPECT_EQ(std::wstring(roomy.c_str()), hostRuntime_);
}

}  // namespace
}  // namespace zel
