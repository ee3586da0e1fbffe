// The engine-update pair: refused while sessions exist, blocking task creation while it
// runs, and telling the engine only when it is allowed.
#include <gtest/gtest.h>

#include <mutex>

#include "scan/engine_update.h"
#include "base/result_codes.h"
#include "settings_fixture.h"

namespace zel::test {
namespace {

// Stands for the session manager: its session lock and its session count.
class Sessions final : public SessionGate {
public:
    HRESULT WithSessionLock(const std::function<HRESULT(bool anySession)>& body) override {
        std::lock_guard<std::recursive_mutex> hold(lock);
        ++lockedCalls;
        return body(count > 0);
    }
    std::recursive_mutex lock;
    int count = 0;
    int lockedCalls = 0;
};

class EngineUpdateTest : public SettingsTest {
protected:
    EngineUpdate Update() { return EngineUpdate(engine_.Platform(), sessions_, flags_); }
    // The engine creates no task while it was told that an update runs.
    bool EngineUpdating() {
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        Dov::DovTask* task = nullptr;
        if (SUCCEEDED(engine_.Tasks()->CreateTask(&task, 0, &params))) {
            engine_.Tasks()->CloseTask(task);
            return false;
        }
        return true;
    }
    Sessions sessions_;
    EngineUpdateFlags flags_;
};

TEST_F(EngineUpdateTest, AnUpdateWithoutSessionsBlocksTheEngineUntilItEnds) {
    ASSERT_EQ(Update().StartUpdateEngine(), 0);
    EXPECT_EQ(flags_.updating, 1u);
    EXPECT_TRUE(EngineUpdating());
    ASSERT_EQ(Update().EndUpdateEngine(), 0);
    EXPECT_EQ(flags_.updating, 0u);
    EXPECT_FALSE(EngineUpdating());
    // An end without a start still tells the engine.
    ASSERT_EQ(Update().EndUpdateEngine(), 0);
    EXPECT_EQ(sessions_.lockedCalls, 3) << "every step runs under the session lock";
}

TEST_F(EngineUpdateTest, AStartRefusedBySessionsIsClearedByTheNextEndWithoutTellingTheEngine) {
    sessions_.count = 1;
    EXPECT_EQ(Update().StartUpdateEngine(), kServiceFailed);
    EXPECT_EQ(flags_.refused, 1u);
    EXPECT_EQ(flags_.updating, 0u);
    EXPECT_FALSE(EngineUpdating());
    sessions_.count = 0;
    // The engine is in an update of someone else's: this end must not finish it.
    EngineUpdateFlags other;
    ASSERT_EQ(EngineUpdate(engine_.Platform(), sessions_, other).StartUpdateEngine(), 0);
    EXPECT_EQ(Update().EndUpdateEngine(), kServiceFailed);
    EXPECT_EQ(flags_.refused, 0u);
    EXPECT_TRUE(EngineUpdating()) << "the engine was not told";
    EXPECT_EQ(Update().EndUpdateEngine(), 0);
    EXPECT_FALSE(EngineUpdating());
}

TEST_F(EngineUpdateTest, AnEndWhileSessionsExistAnswers3AndKeepsTheUpdate) {
    ASSERT_EQ(Update().StartUpdateEngine(), 0);
    sessions_.count = 2;
    EXPECT_EQ(Update().EndUpdateEngine(), kServiceFailed);
    EXPECT_EQ(flags_.updating, 1u);
    EXPECT_TRUE(EngineUpdating());
}

TEST_F(EngineUpdateTest, AFailedNoticeLeavesTheServiceUpdatingUntilAnEndSucceeds) {
    ASSERT_EQ(engine_.InjectFailure("UpdateControl", 3, E_FAIL), S_OK);
    EXPECT_EQ(Update().StartUpdateEngine(), kServiceFailed);
    EXPECT_EQ(flags_.updating, 1u);
    EXPECT_EQ(Update().EndUpdateEngine(), kServiceFailed);
    EXPECT_EQ(flags_.updating, 1u);
    ASSERT_EQ(engine_.InjectFailure("UpdateControl", 3, 0), S_OK);
    EXPECT_EQ(Update().EndUpdateEngine(), 0);
    EXPECT_EQ(flags_.updating, 0u);

    EngineUpdate unstarted(nullptr, sessions_, flags_);
    EXPECT_EQ(unstarted.StartUpdateEngine(), kServiceFailed);
    EXPECT_EQ(flags_.updating, 1u);
}

}  // namespace
}  // namespace zel::test
