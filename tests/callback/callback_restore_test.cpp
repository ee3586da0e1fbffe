// The restore of processed threats against a service manager of the test's own: the
// list file and the command line the manager is handed, which threats count as restored,
// what becomes of the list when no tool was started, and the debug log of a list that
// cannot be made or written.
#include <functional>
#include <memory>

#include "support/engine_kit/test_tree.h"

#include "host/debug_log.h"
#include "support/host_debug_log_file.h"
#include "support/import_hook.h"
#include "support/restore_test_kit.h"
#include "support/runtime_dll.h"
#include "threat_scenarios.h"

namespace zel::test {
namespace {

// A manager that starts nothing: it records each command line and the list it names,
// and answers CreateProcessAsAdmin with the code the test chose.
class RecordingServiceMgr final : public IZelServiceMgr {
public:
    struct Start {
        std::wstring commandLine;
        std::wstring listPath;
        std::string list;
    };

    // Takes the last quoted span as the list path: for "C:\Tools\Suite\qrecycle.exe" -restorelist
    // "C:\x\a.tmp", close is the final quote and open the one before it, so listPath is
    // C:\x\a.tmp. The list is read during the call, so each Start keeps the bytes as they stood
    // when the tool would have started.
    HRESULT STDMETHODCALLTYPE CreateProcessAsAdmin(const std::wstring& commandLine, unsigned long* result) override {
        Start start{commandLine, {}, {}};
        const size_t close = commandLine.rfind(L'"');
        // With the only quote at position 0, close - 1 would wrap to npos and rfind would find
        // that same quote again; the guard leaves listPath empty instead.
        const size_t open = close == std::wstring::npos || close == 0 ? std::wstring::npos : commandLine.rfind(L'"', close - 1);
        if (open != std::wstring::npos) start.listPath = commandLine.substr(open + 1, close - open - 1);
        start.list = engine_kit::ReadAll(start.listPath);
        starts.push_back(start);
        *result = 1234;
        // A test sets answer to a failing HRESULT to play a manager that refuses to start the
        // tool.
        return answer;
    }

    // Restore only needs CreateProcessAsAdmin; every other call reports E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE InstallProduct(const ProductInfo&, std::wstring*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReinstallProduct(const ProductInfo&, std::wstring*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UninstallProduct(const std::wstring&, NullResult*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsExistProductDependFramework(const NullResult&, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProductInfo(const std::wstring&, ProductInfo*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProductInfoList(const NullResult&, ProductInfoArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsProductExist(const std::wstring&, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateProcessAsClient(const std::wstring&, unsigned long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateProcessAsServer(const std::wstring&, unsigned long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ZelStartService(const std::wstring&, NullResult*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryProcessIdExist(const unsigned long&, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyProductActivity(const unsigned long&, const std::wstring&, NullResult*) override {
        return E_NOTIMPL;
    }

    // One entry per CreateProcessAsAdmin call, in call order; tests clear it before each case.
    std::vector<Start> starts;
    HRESULT answer = 0;
};

// Ends with a separator, so the tool's name follows it directly in the expected command line.
const std::wstring kToolFolder = L"C:\\Tools\\Suite\\";

class RestoreTest : public CallbackTest {
protected:
    // The install value is written before the server starts, and the manager is published under
    // the pipe name "restore"; ASSERT_EQ here stops the test if the server cannot start.
    void SetUp() override {
        CallbackTest::SetUp();
        installKey_.Set(kToolFolder);
        // The server holds manager_ by reference, so manager_ must outlive it; server_ is declared
        // after manager_ and is therefore destroyed first.
        server_ = std::make_unique<ServiceMgrServer>(GetServiceMgrName(), PublishTestPipe(L"restore"), manager_);
        ASSERT_EQ(server_->Start(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    void TearDown() override {
        server_->Stop();
        CallbackTest::TearDown();
    }

    // Threats 0 to count - 1, each a file C:\t\f<i>.exe unless names are given.
    void ScanFiles(int count, std::vector<std::wstring> names = {}) {
        for (int i = 0; i < count; ++i) {
            const std::wstring name = i < static_cast<int>(names.size()) ? names[i] : L"C:\\t\\f" + std::to_wstring(i) + L".exe";
            FakeRef file = ThreatenedFile(name, L"V");
            ScanFile(file.get());
            // The fakes are kept alive here because ScanFile is given only a raw pointer.
            files_.push_back(std::move(file));
        }
    }

    // The threats the file-threat lists and the outcome query report as restored; the
    // three must agree.
    std::vector<unsigned long> Restored() {
        FileVirusThreatInfoArray plain;
        FileVirusThreatInfoExArray extended;
        ThreatProcessResultArray outcomes;
        // Asks from index 0 with the largest 32-bit count, so both lists cover every threat.
        EXPECT_EQ(query_->QueryFilevirusThreats(0, 0xFFFFFFFF, &plain), 0);
        EXPECT_EQ(query_->QueryFilevirusThreatsEx(0, 0xFFFFFFFF, &extended), 0);
        ULongArray all;
        // Requests an outcome for every index from 0 to ThreatCount() - 1.
        for (uint32_t i = 0; i < ThreatCount(); ++i) all.push_back(i);
        EXPECT_EQ(query_->QueryThreatProcessResult(all, &outcomes), 0);
        std::vector<unsigned long> restored;
        // The three arrays are compared by position; at() throws on a shorter array rather than
        // reading past its end.
        for (size_t i = 0; i < plain.size(); ++i) {
            const bool inPlain = plain[i].Result == kStatusRestored;
            EXPECT_EQ(extended.at(i).Result == kStatusRestored, inPlain) << i;
            EXPECT_EQ(outcomes.at(i).Result == kStatusRestored, inPlain) << i;
            // FoundThreatIndex comes in scan order, so a request of {7, 4} still yields {4, 7}.
            if (inPlain) restored.push_back(plain[i].FoundThreatIndex);
        }
        return restored;
    }

    OwnTempFolder temp_;
    InstallKeyValue installKey_;
    RecordingServiceMgr manager_;
    std::unique_ptr<ServiceMgrServer> server_;
    std::vector<FakeRef> files_;
};

TEST_F(RestoreTest, TheListNamesTheRestoredThreatsInRequestOrder) {
    const struct {
        const char* what;
        UIntArray indices;
        std::string list;
        std::vector<unsigned long> restored;
    } cases[] = {
        {"one past the end last", {5, 99}, "C:\\t\\f5.exe\r\n", {5}},
        {"two", {4, 7}, "C:\\t\\f4.exe\r\nC:\\t\\f7.exe", {4, 7}},
        {"request order", {7, 4}, "C:\\t\\f7.exe\r\nC:\\t\\f4.exe", {4, 7}},
        {"duplicates", {3, 3}, "C:\\t\\f3.exe\r\nC:\\t\\f3.exe", {3}},
        {"past the end only", {10, 0xFFFFFFFF}, "", {}},
        {"past the end between", {1, 12, 2}, "C:\\t\\f1.exe\r\nC:\\t\\f2.exe", {1, 2}},
    };
    for (const auto& c : cases) {
        ComRef<IZelScanQueryEx> fresh;
        // A fresh query object per case, so threats restored by an earlier case do not count
        // again.
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(IID_IZelScanQueryEx, reinterpret_cast<void**>(fresh.put())), 0);
        query_ = std::move(fresh);
        // events_ is rebound to the new object so that ScanFiles reports its threats to it.
        ASSERT_EQ(query_->QueryInterface(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(events_.put())), 0);
        files_.clear();
        ScanFiles(10);
        manager_.starts.clear();

        EXPECT_EQ(query_->RestoreFiles(c.indices, nullptr), 0) << c.what;
        // Even a request with nothing valid, such as {10, 0xFFFFFFFF}, still hands the manager a
        // list, here an empty one.
        ASSERT_EQ(manager_.starts.size(), 1u) << c.what;  // the tool is started whatever was listed
        EXPECT_EQ(manager_.starts[0].list, c.list) << c.what;
        EXPECT_EQ(Restored(), c.restored) << c.what;
        // The code under test leaves the list for the tool, so each case removes it.
        DeleteFileW(manager_.starts[0].listPath.c_str());
    }
}

TEST_F(RestoreTest, TheCommandLineQuotesToolAndListAfterTheFolderAsStored) {
    ScanFiles(1);
    ASSERT_EQ(query_->RestoreFiles({0}, nullptr), 0);
    ASSERT_EQ(manager_.starts.size(), 1u);
    const std::wstring list = manager_.starts[0].listPath;
    EXPECT_EQ(manager_.starts[0].commandLine, L"\"" + kToolFolder + L"qrecycle.exe\" -restorelist \"" + list + L"\"");
    // A new file of the temporary folder, named by the system: hexadecimal, ".tmp".
    ASSERT_EQ(temp_.Files().size(), 1u);
    // The list is the temporary folder's only file, so it was made there and nowhere else.
    EXPECT_EQ(list, temp_.Path() + L"\\" + temp_.Files()[0]);
    EXPECT_EQ(list.substr(list.size() - 4), L".tmp");

    // A folder without its final separator is glued to the tool's name; an expandable
    // string is used as stored.
    installKey_.Set(L"C:\\Tools", REG_SZ);
    // A REG_SZ folder without a trailing separator; the tool's name is appended to it without
    // adding one.
    ASSERT_EQ(query_->RestoreFiles({0}, nullptr), 0);
    installKey_.Set(L"%ProgramFiles%\\Suite\\", REG_EXPAND_SZ);
    ASSERT_EQ(query_->RestoreFiles({0}, nullptr), 0);
    ASSERT_EQ(manager_.starts.size(), 3u);
    // find returning 0 checks only that the command line starts this way, since each list path is
    // new.
    EXPECT_EQ(manager_.starts[1].commandLine.find(L"\"C:\\Toolsqrecycle.exe\" -restorelist \""), 0u);
    EXPECT_EQ(manager_.starts[2].commandLine.find(L"\"%ProgramFiles%\\Suite\\qrecycle.exe\" -restorelist \""), 0u);
    // Three starts leave three lists, none deleted by the code under test.
    EXPECT_EQ(temp_.Files().size(), 3u);  // a new list each time, left to the tool
}

TEST_F(RestoreTest, WithoutAStartedToolNothingIsRestoredAndTheListIsDeleted) {
    ScanFiles(3);
    // Long enough for the "value too long" case.
    const std::wstring tooLong(600, L'x');
    const struct {
        const char* what;
        std::function<void()> arrange;
        size_t calls;
    } cases[] = {
        {"manager refuses", [&] { manager_.answer = static_cast<HRESULT>(0x80070005); }, 1},
        {"no install value", [&] { installKey_.Remove(); }, 0},
        {"value not a string", [&] { DWORD n = 7; installKey_.Write(REG_DWORD, reinterpret_cast<BYTE*>(&n), 4); }, 0},
        {"value too long", [&] { installKey_.Set(tooLong); }, 0},
        {"no manager on the pipe", [&] { PublishTestPipe(L"nobody"); }, 0},
    };
    // Each case first puts back the install value, the pipe and the answer, so one case's
    // arrangement does not carry into the next.
    for (const auto& c : cases) {
        installKey_.Set(kToolFolder);
        PublishTestPipe(L"restore");
        manager_.answer = 0;
        manager_.starts.clear();
        c.arrange();
        // RestoreFiles still returns 0 when the tool is not started.
        EXPECT_EQ(query_->RestoreFiles({0, 2}, nullptr), 0) << c.what;
        EXPECT_EQ(manager_.starts.size(), c.calls) << c.what;
        EXPECT_TRUE(Restored().empty()) << c.what;
        // The list is gone even when the manager was asked and refused.
        EXPECT_TRUE(temp_.Files().empty()) << c.what;
    }
}

TEST_F(RestoreTest, AnEmptyRequestStartsNothing) {
    ScanFiles(2);
    // An empty request fails before any list is made or the manager is asked.
    EXPECT_EQ(query_->RestoreFiles({}, nullptr), static_cast<HRESULT>(0x80070057));
    EXPECT_TRUE(manager_.starts.empty());
    EXPECT_TRUE(temp_.Files().empty());
}

// A character the thread's ANSI code page has no exact form of: a look-alike or '?'
// would name another file. 0 when each candidate has one.
wchar_t CharacterWithoutAnsiForm() {
    // The candidates are tried in order and the first without an exact form is returned.
    // WC_NO_BEST_FIT_CHARS makes an unmappable character become the default character instead of a
    // look-alike, so usedDefault reports it.
    for (const wchar_t c : {L'\u4E2D', L'\u0100', L'\u0416', L'\u00E9'}) {
        BOOL usedDefault = FALSE;
        char out[8];
        const int n = WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, out, sizeof out, nullptr,
                                          &usedDefault);
        if (n > 0 && usedDefault) return c;
    }
    return 0;
}

std::string AnsiOf(const std::wstring& text) {
    // First pass measures, second converts; flags 0 allow best fit. Empty text gives an empty
    // string.
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

TEST_F(RestoreTest, ANameTheAnsiCodePageCannotHoldIsLeftOut) {
    const wchar_t missing = CharacterWithoutAnsiForm();
    if (missing == 0) GTEST_SKIP() << "the ANSI code page holds every candidate character";
    const std::wstring representable = L"C:\\t\\plain.exe";
    // Only the middle name holds the character the code page lacks.
    ScanFiles(3, {representable, std::wstring(L"C:\\t\\") + missing + L".exe", L"C:\\t\\last.exe"});
    ASSERT_EQ(query_->RestoreFiles({0, 1, 2}, nullptr), 0);
    ASSERT_EQ(manager_.starts.size(), 1u);
    // The dropped name leaves no separator of its own: the first name, one CR LF, then the last
    // name, which is plain ASCII.
    EXPECT_EQ(manager_.starts[0].list, AnsiOf(representable) + "\r\nC:\\t\\last.exe");
    EXPECT_EQ(Restored(), (std::vector<unsigned long>{0, 2}));
}

TEST_F(RestoreTest, ALongRequestIsWalkedWhole) {
    ScanFiles(10);
    UIntArray indices(100000);
    // Indices cycle through 0 to 19 against 10 threats; the last, 19, is past the end, so every
    // listed name is followed by CR LF.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<unsigned int>(i % 20);  // half past the end
    ASSERT_EQ(query_->RestoreFiles(indices, nullptr), 0);
    ASSERT_EQ(manager_.starts.size(), 1u);
    const std::string& list = manager_.starts[0].list;
    // 50,000 names of 11 bytes, each followed by CR LF (the last element is past the end).
    EXPECT_EQ(list.size(), 50000u * 13u);
    // 26 bytes: the first two names with their CR LF.
    EXPECT_EQ(list.substr(0, 26), "C:\\t\\f0.exe\r\nC:\\t\\f1.exe\r\n");
    EXPECT_EQ(Restored().size(), 10u);
}


// The host's debug log in a file of the test's own.
class RestoreListFailureTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // Skips rather than fails when the log cannot be bound.
        if (!debugLog_.Bound()) GTEST_SKIP() << "the base library was bound before this case; run it alone, as CTest does";
        ASSERT_EQ(debugLog_.Open(), 0);
    }
    std::string LogText() const { return debugLog_.Text(); }

    HostDebugLogFile debugLog_{ZELBASE_DLL_RELATIVE_PATH};
};

// Every disk write of the test executable fails while it is installed.
BOOL WINAPI FailingDiskWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    // The real WriteFile is found once through GetProcAddress, not through the hooked import, so
    // passing calls on does not come back here.
    static const auto real = reinterpret_cast<decltype(&WriteFile)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile")));
    // Handles that are not disk files, such as the console or a pipe, pass through, so only file
    // writes fail.
    if (GetFileType(file) != FILE_TYPE_DISK) return real(file, data, size, written, overlapped);
    // ERROR_DISK_FULL is 112, the error the second case expects in the log.
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

TEST_F(RestoreListFailureTest, AListThatCannotBeMadeOrWrittenIsLoggedAndLeavesNothing) {
    ScanFiles(3);
    const struct {
        const char* what;
        bool noTemporaryFolder;
        bool failingWrites;
        std::string logged;     // the line from the level on
        std::string loggedEnd;  // and how it ends
    } cases[] = {
        {"no temporary folder", true, false,
         "\t3\tIt failed to make the restore list file in the temporary folder (error ", "); nothing is restored\n"},
        {"a failing write", false, true, "\t3\tIt failed to write the restore list file " + AnsiOf(temp_.Path()),
         " (error 112); nothing is restored\n"},
    };
    for (const auto& c : cases) {
        manager_.starts.clear();
        // TMP names a folder that does not exist, so the list file cannot be made.
        if (c.noTemporaryFolder) SetEnvironmentVariableW(L"TMP", (temp_.Path() + L"\\missing").c_str());
        {
            // The hook lives only in this block, so it is removed before the checks read the log
            // and the temporary folder.
            std::unique_ptr<ImportHook> failing;
            if (c.failingWrites) {
                failing = std::make_unique<ImportHook>(GetModuleHandleW(nullptr), "kernel32.dll", "WriteFile",
                                                       reinterpret_cast<void*>(&FailingDiskWrite));
                ASSERT_TRUE(failing->Installed());
            }
            EXPECT_EQ(query_->RestoreFiles({0, 2}, nullptr), E_FAIL) << c.what;
        }
        // TMP is put back before the checks and the next case.
        SetEnvironmentVariableW(L"TMP", temp_.Path().c_str());
        EXPECT_TRUE(manager_.starts.empty()) << c.what;
        EXPECT_TRUE(Restored().empty()) << c.what;
        EXPECT_TRUE(temp_.Files().empty()) << c.what;  // no list left behind
        const std::string log = LogText();
        // The line is found by the log name followed by the level, tab-separated.
        const size_t line = log.find(std::string(kDebugLogName) + c.logged);
        EXPECT_NE(line, std::string::npos) << c.what << "\n" << log;
        // The ending is searched from the found line on, so it must come at or after that line.
        EXPECT_NE(log.find(c.loggedEnd, line), std::string::npos) << c.what << "\n" << log;
    }
}
}  // namespace
}  // namespace zel::test
