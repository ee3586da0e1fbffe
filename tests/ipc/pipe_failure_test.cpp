// The transport's failures that a well-behaved server never causes: a write that fails
// and an answer too large for the memory left, both ending the connection.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "fake_pipe_open_calls.h"
#include "ipc/pipe_channel.h"
#include "ipc/pipe_codes.h"
#include "support/scripted_pipe.h"

namespace zel {
namespace {

using namespace std::string_literals;

TEST(PipeFailure, AFailedWriteDropsTheConnection) {
    FakePipeOpenCalls calls;  // opens give an event handle: no WriteFile succeeds on it
    ZelPipeChannel channel(calls);
    std::string answer = "stale";

    EXPECT_EQ(kPipeWriteFailed, channel.Transact(L"\\\\.\\Pipe\\P", "/S/M", "{}", 2, &answer));
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_TRUE(answer.empty());
}

// Fails every answer allocation of 1 MiB or more, as a process whose memory has run out
// does; smaller ones are made.
void FailLargeAnswers(std::string* answer, DWORD length) {
    if (length >= 1024 * 1024) throw std::bad_alloc();
    ResizeAnswer(answer, length);
}

TEST(PipeFailure, AnAnswerThatCannotBeAllocatedIsOutOfMemoryAndDropsTheConnection) {
    std::string bigAnswer(kPipeFrameHeaderBytes, '\0');
    const DWORD bigLength = 4 * 1024 * 1024;
    EncodePipeFrameLength(bigLength, reinterpret_cast<unsigned char*>(&bigAnswer[0]));
    bigAnswer.append(bigLength, 'x');
    // First a small answer, which is read, then one that cannot be allocated.
    ScriptedPipe pipe(L"memory", [&bigAnswer](PipeConnection& connection) {
        std::string raw;
        const std::string small = "\x02\x00\x00\x00{}"s;
        if (!ReadRawFrame(connection, &raw) || !connection.WriteAll(small.data(), 6)) return;
        if (!ReadRawFrame(connection, &raw)) return;
        connection.WriteAll(bigAnswer.data(), static_cast<DWORD>(bigAnswer.size()));
    });
    ZelPipeChannel channel(SystemPipeOpenCalls(), FailLargeAnswers);
    std::string answer;
    ASSERT_EQ(0, channel.Transact(pipe.Name().c_str(), "/S/M", "{}", 2, &answer));
    EXPECT_EQ(answer, "{}");

    EXPECT_EQ(kPipeOutOfMemory, channel.Transact(pipe.Name().c_str(), "/S/M", "{}", 2, &answer));
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_TRUE(answer.empty());
}

}  // namespace
}  // namespace zel
