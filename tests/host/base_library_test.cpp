// The host base library's binding and its users: the debug log, the name-info method
// and host events. Each case is its own process, so each sees the binding it sets up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/debug_log.h"
#include "host/name_info.h"
#include "host/zel_base_library.h"
#include "support/runtime_dll.h"
#include "zelbase_host_api.h"
#include "zelbase_test_controls.h"

namespace zel {
namespace {

using InitFn = HRESULT(__stdcall*)(const wchar_t*);

// Counts how many of the kZelBaseSlotCount entries the singleton binding holds as non-null. Tests
// compare the result with 0 for nothing bound, with the full count for a whole binding, or with
// one less for a single optional gap.
int BoundSlots() {
    int bound = 0;
    for (int slot = 0; slot < kZelBaseSlotCount; ++slot) bound += ZelBaseLibrary::Instance().Entry(slot) != nullptr;
    return bound;
}

// No host library is loaded before the first query, so the binding has no module and each user
// answers kZelBaseEntryMissing. This covers the log write, the event post and the name-info query.
TEST(BaseLibraryBindingTest, WithoutTheHostsLibraryEveryEntryIsUnboundForTheProcess) {
    EXPECT_EQ(ZelBaseLibrary::Instance().Module(), nullptr);
    EXPECT_EQ(BoundSlots(), 0);
    EXPECT_EQ(DebugLog::Instance().Write(kLogFailure, "It failed to %s.", "test"), kZelBaseEntryMissing);
    EXPECT_EQ(PostHostEvent(1, 1, "{}", 3), kZelBaseEntryMissing);
    EXPECT_EQ(QueryNameInfo(0, L"C:\\x", nullptr, 0), kZelBaseEntryMissing);
    // Nothing can open the log: no use is taken, and a holder holds none.
    EXPECT_EQ(DebugLog::Instance().TakeUse(), kZelBaseEntryMissing);
    DebugLogUse use;
    EXPECT_EQ(use.Take(), kZelBaseEntryMissing);
    EXPECT_FALSE(use.Held());
    // Loaded later: the binding is not made again.
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_FULL));
    ASSERT_TRUE(base.Loaded());
    EXPECT_EQ(BoundSlots(), 0);
}

// Each slot must equal GetProcAddress of kZelBaseEntryNames[slot] in the same module, so slot
// order follows the name table. The name is streamed into the failure message to show which entry
// differs.
TEST(BaseLibraryBindingTest, TheHostsLibraryIsBoundWhole) {
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_FULL));
    ASSERT_TRUE(base.Loaded());
    EXPECT_EQ(ZelBaseLibrary::Instance().Module(), base.Module());
    EXPECT_EQ(BoundSlots(), kZelBaseSlotCount);
    for (int slot = 0; slot < kZelBaseSlotCount; ++slot) {
        EXPECT_EQ(ZelBaseLibrary::Instance().Entry(slot), GetProcAddress(base.Module(), kZelBaseEntryNames[slot]))
            << kZelBaseEntryNames[slot];
    }
}

TEST(BaseLibraryBindingTest, ALibraryWithoutARequiredEntryLeavesEveryEntryUnbound) {
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_NO_FINI));
    ASSERT_TRUE(base.Loaded());
    ASSERT_NE(GetProcAddress(base.Module(), "zel_base_debug_log"), nullptr);
    EXPECT_EQ(ZelBaseLibrary::Instance().Module(), nullptr);
    EXPECT_EQ(BoundSlots(), 0);
    EXPECT_EQ(DebugLog::Instance().Write(kLogInformation, "text"), kZelBaseEntryMissing);
}

// A missing optional entry only leaves its own slot null, so the count is one less than full.
// PostHostEvent answers kZelBaseEntryMissing, while the log still opens and writes.
TEST(BaseLibraryBindingTest, AMissingOptionalEntryAffectsOnlyItsCallers) {
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_NO_POST_EVENT));
    ASSERT_TRUE(base.Loaded());
    EXPECT_EQ(ZelBaseLibrary::Instance().PostEvent(), nullptr);
    EXPECT_EQ(BoundSlots(), kZelBaseSlotCount - 1);
    EXPECT_EQ(PostHostEvent(1, 1, "{}", 3), kZelBaseEntryMissing);
    EXPECT_EQ(DebugLog::Instance().TakeUse(), 0);
    EXPECT_EQ(DebugLog::Instance().Write(kLogInformation, "still logged"), 0);
}

// A bound test build of the host library with its log file in the temporary folder.
class BoundBaseLibraryTest : public ::testing::Test {
protected:
    // base_ is a member initializer, so the full library is loaded and bound before SetUp runs.
    // The process id keeps the log file name distinct per process. Deleting the file first means
    // LogText sees only this case's writes, and zel_base_init must accept the path before any log
    // use.
    void SetUp() override {
        ASSERT_TRUE(base_.Loaded());
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        logFile_ = std::wstring(temp) + L"zelbase-log-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        DeleteFileW(logFile_.c_str());
        ASSERT_EQ(base_.Entry<InitFn>("zel_base_init")(logFile_.c_str()), 0);
    }
    void TearDown() override { DeleteFileW(logFile_.c_str()); }

    // Reads in binary mode so the "\n" line ends are compared byte for byte, with no text-mode
    // translation.
    std::string LogText() const {
        std::ifstream in(logFile_.c_str(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    RuntimeDll base_{BesideTestExecutable(ZEL_ZELBASE_FULL)};
    std::wstring logFile_;
};

// The lengths sit on both sides of 1024. Each message repeats one letter: for length 1023, 1023 %
// 26 = 9 gives 'j'. Every write must appear as exactly one line "name\t6\tmessage\n", so long text
// is neither split nor cut.
TEST_F(BoundBaseLibraryTest, MessagesOfEveryLengthReachTheHostWholeInOneCall) {
    ASSERT_EQ(DebugLog::Instance().TakeUse(), 0);
    std::string expected;
    for (size_t length : {size_t{0}, size_t{1023}, size_t{1024}, size_t{5000}}) {
        const std::string message(length, static_cast<char>('a' + length % 26));
        EXPECT_EQ(DebugLog::Instance().Write(kLogInformation, "%s", message.c_str()), 0) << length;
        expected += std::string(kDebugLogName) + "\t6\t" + message + "\n";
    }
    // Checks that %s, %d and %% are formatted before the text reaches the host. A kLogFailure
    // write shows up with level 3 in the line.
    EXPECT_EQ(DebugLog::Instance().Write(kLogFailure, "It failed to open %s (%d%%).", "C:\\x", 5), 0);
    expected += std::string(kDebugLogName) + "\t3\tIt failed to open C:\\x (5%).\n";
    EXPECT_EQ(LogText(), expected);
}

// Once the only use is given back, Write still calls the host but with handle 0. The host answers
// zelbase::kBadHandle and nothing reaches the file.
TEST_F(BoundBaseLibraryTest, AClosedLogPassesHandleZero) {
    ASSERT_EQ(DebugLog::Instance().TakeUse(), 0);
    DebugLog::Instance().GiveBackUse();
    EXPECT_EQ(DebugLog::Instance().Write(kLogInformation, "after close"), zelbase::kBadHandle)
        << "the stand-in knows no log 0";
    EXPECT_EQ(LogText(), "");
}

// zelbase_test_open_debug_logs counts the logs the host has open. A second TakeUse reuses the open
// log, and the log closes only when the count of uses drops to zero. Afterwards a new TakeUse
// opens it again, and the file holds just the line written while it was open.
TEST_F(BoundBaseLibraryTest, TheLogStaysOpenUntilItsLastUseIsGivenBack) {
    auto openLogs = base_.Entry<ZelBaseTestOpenDebugLogsFn>("zelbase_test_open_debug_logs");
    ASSERT_EQ(DebugLog::Instance().TakeUse(), 0);
    ASSERT_EQ(openLogs(), 1u);
    EXPECT_EQ(DebugLog::Instance().TakeUse(), 0);
    EXPECT_EQ(openLogs(), 1u) << "an open log was opened again";
    DebugLog::Instance().GiveBackUse();
    EXPECT_EQ(DebugLog::Instance().Write(kLogInformation, "one use left"), 0);
    DebugLog::Instance().GiveBackUse();
    EXPECT_EQ(openLogs(), 0u);
    EXPECT_EQ(DebugLog::Instance().Write(kLogInformation, "closed"), zelbase::kBadHandle) << "handle 0 after the last use";
    DebugLog::Instance().GiveBackUse();  // none left: nothing happens
    EXPECT_EQ(DebugLog::Instance().TakeUse(), 0);
    EXPECT_EQ(openLogs(), 1u) << "a use after the last one opens again";
    DebugLog::Instance().GiveBackUse();
    EXPECT_EQ(LogText(), std::string(kDebugLogName) + "\t6\tone use left\n");
}

// Three identical queries reach the host's resolution only once, so the looked-up method is kept
// and reused. record[0] starts at 0xFFFFFFFF, so reading back 0 proves the host wrote into the
// caller's buffer.
TEST_F(BoundBaseLibraryTest, TheNameInfoMethodIsResolvedOnceAndGetsTheValuesUnchanged) {
    auto calls = base_.Entry<ZelBaseTestSystemMethodCallsFn>("zelbase_test_system_method_calls");
    auto lastValues = base_.Entry<ZelBaseTestLastNameInfoFn>("zelbase_test_last_name_info");
    uint32_t record[4] = {0xFFFFFFFF, 1, 2, 3};
    const wchar_t* path = L"C:\\scan\\a.exe";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QueryNameInfo(0x1234, path, record, 0), 0);
    EXPECT_EQ(calls(), 1u);
    uintptr_t seen[4] = {};
    // Fills the four values the host last received, which are compared one by one with the query's
    // arguments: the first number, the path pointer, the record pointer and the final 0.
    lastValues(seen);
    EXPECT_EQ(seen[0], 0x1234u);
    EXPECT_EQ(seen[1], reinterpret_cast<uintptr_t>(path));
    EXPECT_EQ(seen[2], reinterpret_cast<uintptr_t>(record));
    EXPECT_EQ(seen[3], 0u);
    EXPECT_EQ(record[0], 0u) << "the stand-in's service knows no names";
}

// The setup makes the first resolution fail with 0x80070005, and the first query returns that code
// unchanged. The failure is not kept: the second query resolves again and succeeds, and the third
// reuses that result, so there are two resolutions in all.
TEST_F(BoundBaseLibraryTest, AFailedResolutionIsAnsweredAndTriedAgain) {
    auto fault = base_.Entry<ZelBaseTestSystemMethodFaultFn>("zelbase_test_system_method_fault");
    auto calls = base_.Entry<ZelBaseTestSystemMethodCallsFn>("zelbase_test_system_method_calls");
    fault(1, static_cast<HRESULT>(0x80070005), 0);
    EXPECT_EQ(QueryNameInfo(0, L"p", nullptr, 0), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(QueryNameInfo(0, L"p", nullptr, 0), 0);
    EXPECT_EQ(QueryNameInfo(0, L"p", nullptr, 0), 0);
    EXPECT_EQ(calls(), 2u);
}

// Both threads must succeed with a single resolution, so the thread that arrives second waits for
// the first one's result instead of resolving again. results start at 1, so a thread that never
// stores its result is caught.
TEST_F(BoundBaseLibraryTest, TwoThreadsResolvingAtOnceResolveOnce) {
    auto fault = base_.Entry<ZelBaseTestSystemMethodFaultFn>("zelbase_test_system_method_fault");
    auto calls = base_.Entry<ZelBaseTestSystemMethodCallsFn>("zelbase_test_system_method_calls");
    fault(0, 0, 100);  // each resolution takes 100 ms: the second thread arrives meanwhile
    HRESULT results[2] = {1, 1};
    std::thread first([&] { results[0] = QueryNameInfo(0, L"a", nullptr, 0); });
    std::thread second([&] { results[1] = QueryNameInfo(0, L"b", nullptr, 0); });
    first.join();
    second.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(calls(), 1u);
}

struct ReceivedEvent {
    uint32_t kind = 0, target = 0, bytes = 0;
    std::string text;
};

// Registered with &event as the cookie, it copies every argument into that ReceivedEvent. text is
// built from json up to its NUL, so bytes and text are checked separately.
void __stdcall ReceiveEvent(void* cookie, uint32_t kind, uint32_t target, const char* json, uint32_t bytes) {
    auto* event = static_cast<ReceivedEvent*>(cookie);
    *event = ReceivedEvent{kind, target, bytes, json};
}

TEST_F(BoundBaseLibraryTest, EventsReachTheHostsReceiver) {
    ReceivedEvent event;
    ASSERT_EQ(base_.Entry<ZelHostSetEventReceiverFn>("zelhost_set_event_receiver")(&ReceiveEvent, &event), 0);
    const char text[] = "{\"root\":{\"event\":{\"value\":\"1\"}}}\n";
    // sizeof(text) includes the terminating NUL. The host must pass that count through unchanged,
    // while event.text holds only the characters before the NUL.
    EXPECT_EQ(PostHostEvent(1, 1, text, sizeof(text)), 0);
    EXPECT_EQ(event.kind, 1u);
    EXPECT_EQ(event.target, 1u);
    EXPECT_EQ(event.bytes, sizeof(text));
    EXPECT_EQ(event.text, text);
}

}  // namespace
}  // namespace zel
