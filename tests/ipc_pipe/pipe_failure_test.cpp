// The transport's failures that a well-behaved server never causes: a write that fails
// and an answer too large for the memory left, both ending the connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_pipe_open_calls.h"
#include "ipc/pipe_channel.h"
#include "ipc/pipe_codes.h"
#include "scripted_pipe.h"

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

// Reserves every free region of the address space of 1 MiB or more for its lifetime, so
// that no larger block can be allocated while small ones still come from the heap.
class AddressSpaceFilled {
public:
    AddressSpaceFilled() {
        for (;;) {
            void* region = VirtualAlloc(nullptr, kChunk, MEM_RESERVE, PAGE_NOACCESS);
            if (region == nullptr) break;
            regions_.push_back(region);
        }
    }
    ~AddressSpaceFilled() {
        for (void* region : regions_) VirtualFree(region, 0, MEM_RELEASE);
    }
    AddressSpaceFilled(const AddressSpaceFilled&) = delete;
    AddressSpaceFilled& operator=(const AddressSpaceFilled&) = delete;

private:
    static constexpr SIZE_T kChunk = 1024 * 1024;
    std::vector<void*> regions_;
};

TEST(PipeFailure, AnAnswerThatCannotBeAllocatedIsOutOfMemoryAndDropsTheConnection) {
    std::string bigAnswer(kPipeFrameHeaderBytes, '\0');
    const DWORD bigLength = 4 * 1024 * 1024;
    EncodePipeFrameLength(bigLength, reinterpret_cast<unsigned char*>(&bigAnswer[0]));
    bigAnswer.append(bigLength, 'x');
    // First a small answer, so that the server's thread exists before memory runs out.
    ScriptedPipe pipe(L"memory", [&bigAnswer](PipeConnection& connection) {
        std::string raw;
        const std::string small = "\x02\x00\x00\x00{}"s;
        if (!ReadRawFrame(connection, &raw) || !connection.WriteAll(small.data(), 6)) return;
        if (!ReadRawFrame(connection, &raw)) return;
        connection.WriteAll(bigAnswer.data(), static_cast<DWORD>(bigAnswer.size()));
    });
    ZelPipeChannel channel;
    std::string answer;
    answer.reserve(64);
    ASSERT_EQ(0, channel.Transact(pipe.Name().c_str(), "/S/M", "{}", 2, &answer));

    HRESULT result = 0;
    bool connected = true;
    {
        AddressSpaceFilled filled;
        result = channel.Transact(pipe.Name().c_str(), "/S/M", "{}", 2, &answer);
        connected = channel.IsConnected();
    }
    EXPECT_EQ(kPipeOutOfMemory, result);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(answer.empty());
}

}  // namespace
}  // namespace zel
