// The host event: built, printed compact and posted through the host base library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/runtime_dll.h"
#include "wire/post_event.h"
#include "zelbase_host_api.h"

namespace zel::test {
namespace {

// Keeps the last event's arguments and a count of the events received.
struct ReceivedEvents {
    int count = 0;
    uint32_t kind = 0;
    uint32_t target = 0;
    uint32_t bytes = 0;
    std::string text;  // the bytes before the counted terminator
    bool terminated = false;
};

// bytes counts a terminating NUL, so text takes one byte fewer, and terminated checks that the
// last counted byte is NUL. A bytes value of 0 gives empty text that is not terminated.
void __stdcall Receive(void* cookie, uint32_t kind, uint32_t target, const char* json, uint32_t bytes) {
    ReceivedEvents& received = *static_cast<ReceivedEvents*>(cookie);
    ++received.count;
    received.kind = kind;
    received.target = target;
    received.bytes = bytes;
    received.text.assign(json, bytes > 0 ? bytes - 1 : 0);
    received.terminated = bytes > 0 && json[bytes - 1] == '\0';
}

TEST(PostEventTest, PostsOneCompactLineWithItsLengthCountingTheTerminator) {
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE));
    ASSERT_TRUE(base.Loaded());
    ReceivedEvents received;
    // Registers Receive, with &received as the cookie that Receive gets back.
    ASSERT_EQ(base.Entry<ZelHostSetEventReceiverFn>("zelhost_set_event_receiver")(&Receive, &received), 0);

    EventValue event;
    // Written as -2147483647 - 1 because 2147483648 does not fit an int, so -2147483648 would not
    // be an int literal. The smallest value must print in full.
    event.value = -2147483647 - 1;
    EXPECT_EQ(PostEvent(1, 1, &event), 0);

    EXPECT_EQ(received.count, 1);
    EXPECT_EQ(received.kind, 1u);
    EXPECT_EQ(received.target, 1u);
    EXPECT_EQ(received.text, "{\"root\":{\"event\":{\"value\":\"-2147483648\"}}}\n");
    // The length counts the terminator: the text with its trailing newline, plus one.
    EXPECT_EQ(received.bytes, received.text.size() + 1);
    EXPECT_TRUE(received.terminated);

    event.value = 1;
    // A second post shows one call per post, and that kind and target are passed on as they are,
    // even at the maximum value.
    EXPECT_EQ(PostEvent(7, 0xFFFFFFFFu, &event), 0);
    EXPECT_EQ(received.count, 2);
    EXPECT_EQ(received.kind, 7u) << "the two values pass as they are";
    EXPECT_EQ(received.target, 0xFFFFFFFFu);
    EXPECT_EQ(received.text, "{\"root\":{\"event\":{\"value\":\"1\"}}}\n");
}

TEST(PostEventTest, AHostLibraryWithoutTheEntryAnswersEntryMissing) {
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_NO_POST_EVENT));
    ASSERT_TRUE(base.Loaded());
    EventValue event;
    // The library loads, but because it lacks the entry, posting answers kZelBaseEntryMissing.
    EXPECT_EQ(PostEvent(1, 1, &event), kZelBaseEntryMissing);
}

TEST(PostEventTest, WithoutTheHostLibraryItAnswersEntryMissing) {
    // With no RuntimeDll held by this test, posting answers the same code.
    EventValue event;
    EXPECT_EQ(PostEvent(1, 1, &event), kZelBaseEntryMissing);
}

}  // namespace
}  // namespace zel::test
