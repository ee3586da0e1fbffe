// Failure injection: a chosen slot of the engine answers a chosen code.
#include <gtest/gtest.h>

#include "dov_classes.h"
#include "dov_failures.h"
#include "engine_fixture.h"

namespace zel::test {
namespace {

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
