// Failure injection: a chosen slot of the engine answers a chosen code.
#include <gtest/gtest.h>

#include "dov_classes.h"
#include "dov_failures.h"
#include "engine_fixture.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

class FailureInjectionTest : public EngineTest {};

const HRESULT kInjected = static_cast<HRESULT>(0x8007001F);

TEST_F(FailureInjectionTest, AnInjectedSlotAnswersItsCodeUntilRemoved) {
    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.InjectFailure("TaskManager", 16, kInjected), S_OK);
    EXPECT_EQ(engine_.Tasks()->StartTask(task, 0, 1), kInjected);
    DWORD state = 0;
    EXPECT_EQ(engine_.Tasks()->GetTaskState(task, &state), S_OK);  // other slots work
    EXPECT_EQ(state, Dov::kTaskCreated);
    ASSERT_EQ(engine_.InjectFailure("TaskManager", 16, 0), S_OK);
    RunToEnd(task);
}

TEST_F(FailureInjectionTest, ObjectAndRecordSlotsFailAsInjected) {
    const std::wstring file = tree_.Write(L"scan\\bad.com", dov_test::AntivirusTestString());
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    Dov::IDovScanObject* object = EndOf(events, file)->object.get();
    ASSERT_EQ(engine_.InjectFailure("ScanObject", 5, kInjected), S_OK);
    ASSERT_EQ(engine_.InjectFailure("ProcessInfo", 15, kInjected), S_OK);
    ASSERT_EQ(engine_.InjectFailure("Config", 8, kInjected), S_OK);
    const Dov::ScanObjectInfo* info = nullptr;
    EXPECT_EQ(object->GetInfo(&info), kInjected);
    ComRef<Dov::IDovProcessInfo> process;
    ASSERT_EQ(object->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(process.put()), 0), S_OK);
    DWORD memberState = 0;
    EXPECT_EQ(process->GetMemberState(&memberState), kInjected);
    wchar_t* value = nullptr;
    EXPECT_EQ(engine_.Config()->GetValue(Dov::kKeyEngineVersion, &value), kInjected);

    const auto clear = reinterpret_cast<DovClearFailuresFn>(
        reinterpret_cast<void*>(GetProcAddress(engine_.Module(), kDovClearFailuresExport)));
    ASSERT_NE(clear, nullptr);
    clear();
    EXPECT_EQ(object->GetInfo(&info), S_OK);
    EXPECT_EQ(engine_.Config()->GetValue(Dov::kKeyEngineVersion, &value), S_OK);
    CoTaskMemFree(value);
}

// A read of the data folder's files that fails part-way is a failure, never the whole
// file: with every such read failing after half the file, an engine start leaves what a
// dead run left as it is (a quarantine item whose original is still in place, the index,
// a clean's note and its copy) and a configuration change is refused; config.json and the
// index keep every line. Once reads work again, the next start finishes both.
TEST_F(FailureInjectionTest, AShortReadOfADataFileChangesNothing) {
    const std::string threat = dov_test::AntivirusTestString() + "\r\nthe user's file";
    const std::wstring original = tree_.Write(L"scan\\taken.com", threat);
    // The quarantining of the file ended after it was listed, before the original went; and
    // many items of earlier runs.
    std::string index;
    for (int i = 0; i < 300; ++i) {
        index += "0000000000000000000000000000" + std::to_string(1000 + i) + "\tC:\\earlier\\" + std::to_string(i) +
                 ".com\tEICAR-Test-File\t2026-12-17 01:02:03\tstored\r\n";
    }
    const std::string id = "FEEDFACE000000000000000000000001";
    const std::string line =
        id + "\t" + std::string(original.begin(), original.end()) + "\tEICAR-Test-File\t2026-12-17 01:02:03\tstored";
    index += line + "\r\n";
    const std::wstring wideId(id.begin(), id.end());
    tree_.Write(L"data\\Quarantine\\index.txt", index);
    tree_.Write(L"data\\Quarantine\\" + wideId + L".qtn", threat);
    tree_.Write(L"data\\Quarantine\\" + wideId + L".note", "move\r\n" + line + "\r\n");
    // A clean's note and the copy it left.
    const std::wstring copy = tree_.Write(L"scan\\cleaned.txt.1-2.new", "the cleaned bytes");
    const std::wstring cleanedPath = tree_.Path(L"scan\\cleaned.txt");
    const std::string note = "w\r\n" + std::string(cleanedPath.begin(), cleanedPath.end()) + "\r\n" +
                             std::string(copy.begin(), copy.end()) + "\r\n";
    tree_.Write(L"data\\Cleans\\0123456789ABCDEF0123456789ABCDEF.note", note);
    const std::string config = ReadAll(tree_.Path(L"data\\config.json"));
    ASSERT_NE(config.find("dov.core.fei"), std::string::npos);

    ASSERT_EQ(engine_.InjectFailure("DataFile", 1, HRESULT_FROM_WIN32(ERROR_READ_FAULT)), S_OK);
    EXPECT_NE(engine_.Config()->SetValue(L"a.key.of.the.user", L"1", 1), S_OK);
    { engine_kit::LoadedEngine restarted(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")); }
    EXPECT_TRUE(ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")) == index) << "the index was rewritten";
    EXPECT_TRUE(FileExists(tree_.Path(L"data\\Quarantine\\" + wideId + L".note")));
    EXPECT_TRUE(FileExists(tree_.Path(L"data\\Cleans\\0123456789ABCDEF0123456789ABCDEF.note")));
    EXPECT_EQ(ReadAll(copy), "the cleaned bytes");
    EXPECT_TRUE(ReadAll(tree_.Path(L"data\\config.json")) == config) << "config.json was rewritten";

    ASSERT_EQ(engine_.InjectFailure("DataFile", 1, 0), S_OK);
    { engine_kit::LoadedEngine restarted(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")); }
    const std::string after = ReadAll(tree_.Path(L"data\\Quarantine\\index.txt"));
    EXPECT_TRUE(after == index.substr(0, index.size() - line.size() - 2)) << "not the item alone taken out";
    EXPECT_EQ(ReadAll(original), threat);
    EXPECT_FALSE(FileExists(tree_.Path(L"data\\Quarantine\\" + wideId + L".qtn")));
    EXPECT_FALSE(FileExists(copy));
    EXPECT_TRUE(FileNamesIn(tree_.Path(L"data\\Cleans")).empty());
    EXPECT_EQ(engine_.Config()->SetValue(L"a.key.of.the.user", L"1", 1), S_OK);
    const std::string configAfter = ReadAll(tree_.Path(L"data\\config.json"));
    EXPECT_NE(configAfter.find("dov.core.fei"), std::string::npos) << configAfter;
    EXPECT_NE(configAfter.find("a.key.of.the.user"), std::string::npos) << configAfter;
}

TEST(FailureInjectionFromEnvironment, FailuresNamedBeforeLoadingApply) {
    engine_kit::TestTree tree(CurrentTestName());
    SetEnvironmentVariableW(L"DOV_FAILURES", L"Platform.9=0x80004005; UpdateControl.3 ,bad,Config.x=1");
    engine_kit::LoadedEngine engine(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree.Folder(L"data"));
    EXPECT_FALSE(engine.Ready());  // the task manager cannot be fetched
    ASSERT_NE(engine.Platform(), nullptr);
    void* component = nullptr;
    EXPECT_EQ(engine.Platform()->GetComponent(Dov::IID_IDovUpdateControl, &component), E_FAIL);
    ASSERT_EQ(engine.InjectFailure("Platform", 9, 0), S_OK);
    ComRef<Dov::IDovUpdateControl> update;
    ASSERT_EQ(engine.Platform()->GetComponent(Dov::IID_IDovUpdateControl, reinterpret_cast<void**>(update.put())),
              S_OK);
    EXPECT_EQ(update->Notify(Dov::kUpdateBegins), E_FAIL);  // no code given: E_FAIL
}

}  // namespace
}  // namespace zel::test
