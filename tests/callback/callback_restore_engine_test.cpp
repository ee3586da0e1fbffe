// The whole road of a restore on the real pieces: the stand-in engine dov.dll scans a
// tree and quarantines its threats, the session's callback has them restored through the
// running service manager zelsvcmgr.exe, which starts the restore tool qrecycle.exe,
// and the files come back with their bytes.
#include <windows.h>

#include <string>
#include <vector>

#include "support/running_service_mgr.h"
#include "callback/zel_scan_callback.h"
#include "dov_test_markers.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "json/utf_buffers.h"
#include "support/restore_test_kit.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

// Bounded wait for something another process does; generous for a loaded machine.
template <class Condition>
bool WaitFor(Condition done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string U8(const std::wstring& text) { return Utf16ToUtf8Buffer(text.c_str()).Text(); }

std::string Ansi(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

class RestoreEngineTest : public ::testing::Test {
protected:
    RestoreEngineTest()
        : tree_(L"restore-engine-" + std::to_wstring(GetCurrentProcessId())),
          engine_(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")) {}

    void SetUp() override {
        ASSERT_TRUE(engine_.Ready());
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(scan_.put())), 0);
        ASSERT_EQ(scan_->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(net_.put())), 0);
        ASSERT_EQ(scan_->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query_.put())), 0);
        // The tool runs from a folder of this test's own, so its log is this test's.
        toolFolder_ = tree_.Folder(L"tool");
        ASSERT_TRUE(CopyFileW(BesideTestExecutable(QRECYCLE_RELATIVE_PATH).c_str(), ToolPath().c_str(), FALSE));
    }
    void TearDown() override {
        if (task_) {
            EXPECT_EQ(engine_.Tasks()->CloseTask(task_), S_OK);
        }
    }

    std::wstring ToolPath() const { return toolFolder_ + L"\\qrecycle.exe"; }
    std::string ToolLog() const { return ReadAll(toolFolder_ + L"\\qrecycle.log"); }

    // Scans the tree's "scan" folder with auto-clean off, then has the engine quarantine
    // every threat it listed, as a processing run does.
    void ScanAndQuarantine() {
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        ASSERT_EQ(engine_.Tasks()->CreateTask(&task_, 0, &params), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetCallbacks(task_, scan_.get(), net_.get(), 0), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task_, Dov::kOptionAutoClean, L"0"), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task_, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
        ASSERT_EQ(engine_.Tasks()->AppendTarget(task_, Dov::kTargetFolder, 1, tree_.Folder(L"scan").c_str(), 0, 0),
                  S_OK);
        query_->SetAutoClean(0);
        RunTask();

        query_->SetScanningPhase(0);
        uint32_t listed = 0;
        query_->GetThreatCount(&listed);
        for (uint32_t i = 0; i < listed; ++i) {
            Dov::IDovScanObject* threat = nullptr;
            ASSERT_EQ(query_->GetThreat(i, &threat), 0);
            EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task_, threat), S_OK);
            threat->Release();
        }
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task_, Dov::kOptionAutoClean, L"1"), S_OK);
        RunTask();
    }

    void RunTask() {
        ASSERT_EQ(engine_.Tasks()->StartTask(task_, 0, 1), S_OK);
        ASSERT_EQ(engine_.Tasks()->WaitTask(task_, 60000, 0), S_OK);
    }

    // The index of the listed threat of that path.
    uint32_t ThreatIndexOf(const std::wstring& path) {
        FileVirusThreatInfoArray list;
        EXPECT_EQ(query_->QueryFilevirusThreats(0, 0xFFFFFFFF, &list), 0);
        for (const FileVirusThreatInfo& entry : list) {
            if (CompareStringOrdinal(entry.FileFullPath.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
                return static_cast<uint32_t>(entry.FoundThreatIndex);
        }
        ADD_FAILURE() << "not listed";
        return 0xFFFFFFFF;
    }

    ProcessStatusCode OutcomeOf(uint32_t index) {
        ThreatProcessResultArray outcomes;
        EXPECT_EQ(query_->QueryThreatProcessResult({index}, &outcomes), 0);
        return outcomes.empty() ? kStatusNone : outcomes[0].Result;
    }

    std::string QuarantineIndex() { return ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")); }

    engine_kit::TestTree tree_;
    engine_kit::LoadedEngine engine_;  // sets this process's DOV_DATA_DIR, which the tool inherits
    OwnTempFolder temp_;
    InstallKeyValue installKey_;
    std::wstring toolFolder_;
    ComRef<Dov::IDovScanCallBack> scan_;
    ComRef<Dov::IDovNetDetectCallBack> net_;
    ComRef<IZelScanQueryEx> query_;
    Dov::DovTask* task_ = nullptr;
};

TEST_F(RestoreEngineTest, AQuarantinedFileComesBackThroughTheManagerAndTheTool) {
    const std::string eicar = dov_test::AntivirusTestString();
    const std::wstring kept = tree_.Write(L"scan\\kept.com", eicar);
    const std::string otherBytes = std::string(dov_test::kDeleteOnlyMarker) + "\r\nsecond line\r\n";
    const std::wstring restored = tree_.Write(L"scan\\sub\\restored.bin", otherBytes);
    ScanAndQuarantine();
    ASSERT_FALSE(FileExists(kept));
    ASSERT_FALSE(FileExists(restored));
    const uint32_t index = ThreatIndexOf(restored);
    EXPECT_EQ(OutcomeOf(index), kStatusQuarantined);
    ASSERT_NE(QuarantineIndex().find("restored.bin"), std::string::npos);

    RunningServiceMgr manager(BesideTestExecutable(ZEL_SVCMGR_RELATIVE_PATH),
                              L"zeltest-restore-" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_TRUE(manager.WaitUntilServing());
    installKey_.Set(toolFolder_ + L"\\");
    ASSERT_EQ(query_->RestoreFiles({index}, nullptr), 0);

    ASSERT_TRUE(WaitFor([&] { return CountOf(ToolLog(), "\tdone\t") == 1; })) << ToolLog();
    EXPECT_EQ(ReadAll(restored), otherBytes);
    EXPECT_FALSE(FileExists(kept));  // not asked for
    const std::string log = ToolLog();
    EXPECT_NE(log.find("\trestored\t" + U8(restored) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(QuarantineIndex().find("restored.bin"), std::string::npos);
    EXPECT_NE(QuarantineIndex().find("kept.com"), std::string::npos);
    EXPECT_TRUE(temp_.Files().empty());  // the tool deleted the list it read
    EXPECT_EQ(OutcomeOf(index), kStatusRestored);
}

TEST_F(RestoreEngineTest, TheToolPutsBackWhatItCanAndLogsEveryEntry) {
    const std::string eicar = dov_test::AntivirusTestString();
    const std::wstring first = tree_.Write(L"scan\\first.com", eicar);
    const std::wstring second = tree_.Write(L"scan\\second.com", eicar + "\r\nmore");
    ScanAndQuarantine();
    ASSERT_FALSE(FileExists(first));
    ASSERT_FALSE(FileExists(second));
    tree_.Write(L"scan\\second.com", "a new file in its place");
    const std::wstring unknown = tree_.Path(L"scan\\never-quarantined.com");

    const std::wstring list = temp_.Path() + L"\\list.txt";
    {
        const std::string text = Ansi(first) + "\r\n" + Ansi(unknown) + "\r\n\r\n" + Ansi(second) + "\r\n";
        UniqueFileHandle file(CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    }
    std::wstring commandLine = L"\"" + ToolPath() + L"\" -restorelist \"" + list + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    UniqueHandle tool(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(tool.get(), 60000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(tool.get(), &exitCode);
    EXPECT_EQ(exitCode, 1u);  // not every entry was restored

    EXPECT_EQ(ReadAll(first), eicar);
    EXPECT_EQ(ReadAll(second), "a new file in its place");  // never overwritten
    EXPECT_FALSE(FileExists(unknown));
    EXPECT_FALSE(FileExists(list));
    const std::string log = ToolLog();
    const size_t restoredAt = log.find("\trestored\t" + U8(first) + "\r\n");
    const size_t unknownAt = log.find("\tnot-in-quarantine\t" + U8(unknown) + "\r\n");
    const size_t takenAt = log.find("\tplace-taken\t" + U8(second) + "\r\n");
    const size_t doneAt = log.find("\tdone\t");
    EXPECT_NE(restoredAt, std::string::npos) << log;
    EXPECT_NE(unknownAt, std::string::npos) << log;
    EXPECT_NE(takenAt, std::string::npos) << log;
    EXPECT_TRUE(restoredAt < unknownAt && unknownAt < takenAt && takenAt < doneAt) << log;
    EXPECT_EQ(CountOf(log, "\r\n"), 4u) << log;  // the empty entry is no entry
    EXPECT_EQ(QuarantineIndex().find("first.com"), std::string::npos);
    EXPECT_NE(QuarantineIndex().find("second.com"), std::string::npos);  // still there to restore
}

TEST_F(RestoreEngineTest, TheToolRefusesABadCommandLine) {
    for (const std::wstring arguments : {L"", L" -restorelist", L" -other x", L" -restorelist a b"}) {
        std::wstring commandLine = L"\"" + ToolPath() + L"\"" + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &process));
        UniqueHandle tool(process.hProcess);
        CloseHandle(process.hThread);
        ASSERT_EQ(WaitForSingleObject(tool.get(), 60000), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        GetExitCodeProcess(tool.get(), &exitCode);
        EXPECT_EQ(exitCode, 2u) << arguments.c_str();
    }
    EXPECT_TRUE(ToolLog().empty());
}

}  // namespace
}  // namespace zel::test
