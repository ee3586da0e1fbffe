// Waiting for and opening the pipe, through the seam around the system calls: busy
// instances, an absent server, the five attempts and the client's security flags.
#include <gtest/gtest.h>

#include <string>

#include "fake_pipe_open_calls.h"
#include "ipc/pipe_channel.h"
#include "ipc/pipe_client_communication.h"
#include "ipc/pipe_codes.h"

namespace zel {
namespace {

const wchar_t kPipe[] = L"\\\\.\\Pipe\\SeamPipe";

HRESULT ConnectThrough(ZelPipeChannel& channel) {
    std::string answer;
    // A failing connection ends the exchange before any byte is written.
    return channel.Transact(kPipe, "/S/M", "{}", 2, &answer);
}

TEST(PipeOpen, AllInstancesBusyTriesFiveTimesFiftyMillisecondsApart) {
    FakePipeOpenCalls calls;
    calls.waitErrors = {ERROR_PIPE_BUSY};
    calls.opens = {false};
    ZelPipeChannel channel(calls);

    EXPECT_EQ(kPipeOpenFailed, ConnectThrough(channel));

    EXPECT_EQ(5u, calls.openFlags.size());
    EXPECT_EQ(std::vector<DWORD>(5, 50), calls.pauses);  // the fifth failure pauses too
    EXPECT_FALSE(channel.IsConnected());
}

TEST(PipeOpen, AnOpenThatSucceedsLateEndsTheAttempts) {
    FakePipeOpenCalls calls;
    calls.opens = {false, false, true};
    ZelPipeChannel channel(calls);

    EXPECT_EQ(0, channel.Connect());

    EXPECT_EQ(3u, calls.openFlags.size());
    EXPECT_EQ(2u, calls.pauses.size());
    EXPECT_TRUE(channel.IsConnected());
}

TEST(PipeOpen, OpensAtIdentificationLevelOnly) {
    FakePipeOpenCalls calls;
    ZelPipeChannel channel(calls);

    ASSERT_EQ(0, channel.Connect());

    ASSERT_EQ(1u, calls.openFlags.size());
    EXPECT_EQ(0x00110080u, calls.openFlags[0]);
    EXPECT_EQ(0u, calls.openFlags[0] & SECURITY_IMPERSONATION);
}

TEST(PipeOpen, AWaitFailureOtherThanBusyIsNotAvailable) {
    for (DWORD error : {DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_SEM_TIMEOUT), DWORD(ERROR_BAD_PATHNAME)}) {
        FakePipeOpenCalls calls;
        calls.waitErrors = {error};
        ZelPipeChannel channel(calls);

        EXPECT_EQ(kPipeNotAvailable, ConnectThrough(channel)) << error;
        EXPECT_EQ(kPipeNotAvailable, channel.WaitPipe()) << error;
        EXPECT_TRUE(calls.openFlags.empty()) << error;
    }
}

TEST(PipeOpen, TheSecondWaitOfConnectIsCheckedToo) {
    FakePipeOpenCalls calls;
    calls.waitErrors = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND};  // the server left between the waits
    ZelPipeChannel channel(calls);

    EXPECT_EQ(kPipeNotAvailable, ConnectThrough(channel));
    EXPECT_EQ(2u, calls.waitedNames.size());
    EXPECT_TRUE(calls.openFlags.empty());
}

TEST(PipeOpen, AFailedWaitInSendForgetsThePipeNameUntilTheRegistryIsRead) {
    FakePipeOpenCalls calls;
    calls.waitErrors = {ERROR_FILE_NOT_FOUND};
    // A service name with no registry record: once forgotten, the name cannot come back.
    ZelPipeClientCommunication communication(L"PipeOpenTestNoSuchService", kPipe, calls);
    std::string answer;

    EXPECT_EQ(kPipeNotAvailable, communication.Send(L"/S/M", "{}", 2, &answer));
    ASSERT_EQ(1u, calls.waitedNames.size());
    EXPECT_EQ(std::wstring(kPipe), calls.waitedNames[0]);  // the given name, used as it is

    // Forgotten: the next exchange reads the registry, which has no record.
    EXPECT_EQ(kPipeNameLookupFailed, communication.Send(L"/S/M", "{}", 2, &answer));
    EXPECT_EQ(1u, calls.waitedNames.size());  // the lookup failed before any wait
}

TEST(PipeOpen, ZeroJsonLengthThroughSendOpensNothing) {
    FakePipeOpenCalls calls;
    ZelPipeClientCommunication communication(L"S", kPipe, calls);
    std::string answer;

    EXPECT_EQ(kPipeBadArgument, communication.Send(L"/S/M", "{}", 0, &answer));
    EXPECT_TRUE(calls.openFlags.empty());
}

}  // namespace
}  // namespace zel
