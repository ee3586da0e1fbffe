// The file counter through the manager's counter operations (no engine): what a walk
// counts and delivers to the session's callback, and how stops and starts meet the
// counter's thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "session_fixtures.h"
#include "support/test_link.h"

namespace zel::test {
namespace {

// A DataProgress of this value means the callback has no total to scale progress by.
constexpr unsigned long kUnknownProgress = 0xFFFFFFFF;

// SetUp registers a scan callback under a fresh GUID key, prepares that key's counter and hooks
// its delivery. TearDown stops the counter before removing the callback.
class FileCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoCreateGuid(&key_);
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(IID_IZelScanQueryEx, reinterpret_cast<void**>(query_.put())), 0);
        manager_.SetCallback(key_, query_.get());
        manager_.PrepareFileCounter(key_);
        counter_ = CounterOf(manager_, key_);
        ASSERT_NE(counter_, nullptr);
        // The hook records each delivery and its total, the walked file count plus the single
        // files. The fields it writes are atomic because they are read from the test thread while
        // the counter's thread runs.
        delivery_ = std::make_unique<BeforeDelivery>(*counter_, [this](ScanFileCounter& c) {
            ++deliveries_;
            delivered_ = c.GetFileCount() + SingleFilesOf(c);
        });
    }
    void TearDown() override {
        manager_.StopFileCounter(key_);
        manager_.RemoveCallback(key_);
    }

    // The service's target type is converted to the engine's before the roots are added.
    void AddTarget(uint32_t serviceType, const std::wstring& path) {
        manager_.AddCounterRoots(key_, path, EngineTargetTypeOf(serviceType));
    }
    // Runs the counter's thread to its end.
    void RunCounter() {
        // WaitUntilDone returns only after the walk and any delivery have finished, so the checks
        // that follow see final values.
        manager_.StartFileCounter(key_);
        counter_->WaitUntilDone();
    }
    // The callback saw a total: its progress has a counted scale.
    bool TotalReachedCallback() {
        ScanProgressInfo progress;
        query_->QueryProgress(&progress);
        // Any value other than kUnknownProgress means a total reached the callback.
        return progress.DataProgress != kUnknownProgress;
    }

    engine_kit::TestTree tree_{CurrentTestName()};
    ScanSessionManager manager_{TestClients()};
    GUID key_ = {};
    ComRef<IZelScanQueryEx> query_;
    ScanFileCounter* counter_ = nullptr;
    std::unique_ptr<BeforeDelivery> delivery_;
    std::atomic<int> deliveries_{0};
    std::atomic<uint64_t> delivered_{0};
};

// Each case has a name, used as the test name, a builder for the tree and its targets, and the
// total expected.
struct CountCase {
    const char* name;
    std::function<void(engine_kit::TestTree& tree, std::vector<std::pair<uint32_t, std::wstring>>& targets)> make;
    uint64_t total;
};

class FileCounterTotalTest : public FileCounterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(FileCounterTotalTest, DeliversTheFilesUnderTheTargetsPlusTheSingleFiles) {
    std::vector<std::pair<uint32_t, std::wstring>> targets;
    GetParam().make(tree_, targets);
    for (const auto& [type, path] : targets) AddTarget(type, path);
    RunCounter();
    // Each walk delivers exactly once, whatever its total.
    EXPECT_EQ(deliveries_.load(), 1);
    EXPECT_EQ(delivered_.load(), GetParam().total);
    EXPECT_EQ(TotalReachedCallback(), GetParam().total != 0) << "a total of 0 leaves the scale unknown";
}

// Two single files plus three files in dir give 5, and the empty subfolder adds nothing. A missing
// path still counts as one single file, and ".hidden" and "..x" count as names. The outer walk
// finds 3 and the inner path, being a folder, walks 2 more, giving 5. Each spelling with a
// trailing slash finds a.txt, giving 2. Memory and boot-area targets add no files.
const CountCase kCountCases[] = {
    {"TwoSingleFilesAndAFolder",
     [](engine_kit::TestTree& tree, auto& targets) {
         targets.push_back({kServiceTargetPath, tree.Write(L"one.exe", "1")});
         targets.push_back({kServiceTargetPath, tree.Write(L"two.exe", "2")});
         tree.Write(L"dir\\a.txt", "a");
         tree.Write(L"dir\\b.txt", "b");
         tree.Write(L"dir\\c.txt", "c");
         tree.Folder(L"dir\\empty");
         targets.push_back({kServiceTargetFolder, tree.Path(L"dir")});
     },
     5},
    {"AMissingFolderCountsNothing",
     [](engine_kit::TestTree& tree, auto& targets) { targets.push_back({kServiceTargetFolder, tree.Path(L"nowhere")}); },
     0},
    {"AMissingPathIsASingleFile",
     [](engine_kit::TestTree& tree, auto& targets) { targets.push_back({kServiceTargetPath, tree.Path(L"gone.exe")}); },
     1},
    {"DotNamesCountButDotEntriesDoNot",
     [](engine_kit::TestTree& tree, auto& targets) {
         tree.Write(L"dots\\.hidden", "h");
         tree.Write(L"dots\\..x", "x");
         targets.push_back({kServiceTargetFolder, tree.Path(L"dots")});
     },
     2},
    {"NestedRootsCountTheInnerFilesTwice",
     [](engine_kit::TestTree& tree, auto& targets) {
         tree.Write(L"outer\\a.txt", "a");
         tree.Write(L"outer\\inner\\b.txt", "b");
         tree.Write(L"outer\\inner\\deeper\\c.txt", "c");
         targets.push_back({kServiceTargetFolder, tree.Path(L"outer")});
         targets.push_back({kServiceTargetPath, tree.Path(L"outer\\inner")});
     },
     5},
    {"AFolderNamedWithASlashAtTheEnd",
     [](engine_kit::TestTree& tree, auto& targets) {
         tree.Write(L"slash\\a.txt", "a");
         targets.push_back({kServiceTargetPath, tree.Path(L"slash") + L"/"});
         targets.push_back({kServiceTargetFolder, tree.Path(L"slash") + L"/"});
     },
     2},
    {"AnEmptyNameGivesNoRoot",
     [](engine_kit::TestTree&, auto& targets) {
         targets.push_back({kServiceTargetFolder, L""});
         targets.push_back({kServiceTargetPath, L""});
     },
     0},
    {"MemoryAndBootAreasHaveNoFiles",
     [](engine_kit::TestTree& tree, auto& targets) {
         tree.Write(L"x.txt", "x");
         targets.push_back({kServiceTargetMemory, tree.Root()});
         targets.push_back({kServiceTargetBootAreas, tree.Root()});
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileCounterTotalTest, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST_F(FileCounterTest, ALinkedFolderIsNotDescended) {
    tree_.Write(L"cycle\\a.txt", "a");
    tree_.Write(L"cycle\\sub\\b.txt", "b");
    // A link inside the tree back to its top: followed, the walk would never end.
    TestLink loop(tree_.Path(L"cycle\\sub\\loop"), tree_.Path(L"cycle"));
    // Without permission to make the link, the test is skipped rather than failed.
    if (!loop.Made()) GTEST_SKIP() << "no directory link here: " << loop.Why();
    AddTarget(kServiceTargetFolder, tree_.Path(L"cycle"));
    RunCounter();
    // Only a.txt and b.txt are counted; the link back to the top is not entered.
    EXPECT_EQ(delivered_.load(), 2u);
}

TEST_F(FileCounterTest, AStopBeforeTheThreadRunsIsNotLost) {
    tree_.Write(L"many\\a.txt", "a");
    AddTarget(kServiceTargetFolder, tree_.Path(L"many"));
    // The stop is set before the thread exists, and the thread must still see it: no delivery
    // happens and no total reaches the callback.
    counter_->Stop();
    RunCounter();
    EXPECT_EQ(deliveries_.load(), 0);
    EXPECT_FALSE(TotalReachedCallback());
}

TEST_F(FileCounterTest, ACounterWhoseThreadNeverRanIsDestroyedWithoutWaiting) {
    AddTarget(kServiceTargetFolder, tree_.Root());
    // A stop before any start removes the counter, so the later start finds none to run.
    manager_.StopFileCounter(key_);  // returns: there is no thread to wait for
    EXPECT_EQ(CounterOf(manager_, key_), nullptr);
    manager_.StartFileCounter(key_);  // no counter any more: nothing runs
    EXPECT_EQ(deliveries_.load(), 0);
}

TEST_F(FileCounterTest, ASecondStartRunsNoSecondThread) {
    tree_.Write(L"a.txt", "a");
    AddTarget(kServiceTargetFolder, tree_.Root());
    manager_.StartFileCounter(key_);
    manager_.StartFileCounter(key_);
    counter_->WaitUntilDone();
    // Starts during the walk and after it has finished run no second walk, so only one delivery is
    // made.
    manager_.StartFileCounter(key_);
    manager_.StopFileCounter(key_);
    EXPECT_EQ(deliveries_.load(), 1);
}

TEST_F(FileCounterTest, AWalkWhoseSessionIsGoneDropsItsTotal) {
    tree_.Write(L"a.txt", "a");
    AddTarget(kServiceTargetFolder, tree_.Root());
    // With the callback gone, the hook still fires once, but no callback receives the total.
    manager_.RemoveCallback(key_);
    RunCounter();
    EXPECT_EQ(deliveries_.load(), 1);  // decided to deliver, found no callback
    EXPECT_FALSE(TotalReachedCallback());
}

}  // namespace
}  // namespace zel::test
