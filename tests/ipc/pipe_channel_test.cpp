// Exchanges of a channel with scripted servers on real pipes: the exact request frame,
// answers of every shape, and when the connection is kept or dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>

#include "ipc/pipe_channel.h"
#include "ipc/pipe_client_communication.h"
#include "ipc/pipe_codes.h"
#include "support/scripted_pipe.h"

namespace zel {
namespace {

using namespace std::string_literals;

const char kPath[] = "/ZelServiceMgr/CreateProcessAsAdmin";
const char kJson[] = "{\"a\":\"1\"}";
// The "s" suffix keeps the embedded zero bytes in the string. The header announces 3 bytes, and
// exactly "{}\n" follows.
const std::string kEmptyObjectAnswer = "\x03\x00\x00\x00{}\n"s;

// sizeof(kJson) counts the terminating NUL (10), so 9 JSON bytes are sent.
HRESULT Exchange(ZelPipeChannel& channel, const ScriptedPipe& pipe, std::string* answer) {
    return channel.Transact(pipe.Name().c_str(), kPath, kJson, sizeof(kJson) - 1, answer);
}

TEST(PipeChannel, SendsLengthPathSeparatorAndJsonWithoutTerminator) {
    CapturedMessages captured;
    ScriptedPipe pipe(L"frame", AnswerEveryRequestWith(kEmptyObjectAnswer, &captured));
    ASSERT_EQ(ERROR_SUCCESS, pipe.StartResult());
    ZelPipeChannel channel;
    std::string answer;

    ASSERT_EQ(0, Exchange(channel, pipe, &answer));

    // The header announces 50 (0x32) bytes: 35 for the path, 6 for "?json=" and 9 for the JSON.
    // With the 4-byte header that makes the 54 checked below.
    const std::string expected = "\x32\x00\x00\x00"s + "/ZelServiceMgr/CreateProcessAsAdmin?json={\"a\":\"1\"}";
    // The server records each request it reads, so one entry means one request was sent.
    ASSERT_EQ(1u, captured.All().size());
    EXPECT_EQ(expected, captured.All()[0]);
    EXPECT_EQ(54u, captured.All()[0].size());
    EXPECT_EQ("{}\n"s, answer);  // exactly the announced bytes
}

TEST(PipeChannel, KeepsTheConnectionForTheNextExchange) {
    ScriptedPipe pipe(L"reuse", AnswerEveryRequestWith(kEmptyObjectAnswer));
    ZelPipeChannel channel;
    std::string answer;

    ASSERT_EQ(0, Exchange(channel, pipe, &answer));
    ASSERT_EQ(0, Exchange(channel, pipe, &answer));

    EXPECT_TRUE(channel.IsConnected());
    // Two exchanges but one accepted connection: the second exchange reused the open handle
    // instead of connecting again.
    EXPECT_EQ(1u, pipe.Accepted());
}

// A manager may have a single pipe instance, which the kept connection holds: a wait for
// a free instance could only time out, so later exchanges go straight to the connection.
TEST(PipeChannel, AKeptConnectionToAOneInstanceServerServesEveryExchange) {
    ScriptedPipe pipe(L"one-instance", AnswerEveryRequestWith(kEmptyObjectAnswer), 1);
    ASSERT_EQ(ERROR_SUCCESS, pipe.StartResult());
    ZelPipeClientCommunication client(L"S", pipe.Name().c_str());

    for (int exchange = 0; exchange < 3; ++exchange) {
        std::string answer;
        ASSERT_EQ(0, client.Send(L"/S/M", kJson, sizeof(kJson) - 1, &answer)) << exchange;
        EXPECT_EQ("{}\n"s, answer);
    }
    // The name is kept: service "S" has no registry record, so a forgotten name would fail
    // the lookup.
    std::string answer;
    EXPECT_EQ(0, client.Send(L"/S/M", kJson, sizeof(kJson) - 1, &answer));
    EXPECT_EQ(1u, pipe.Accepted());
}

// Each server answers its first connection with a broken frame and every later one
// properly, so the case also shows that the next exchange connects anew.
struct BrokenAnswerCase {
    const char* name;
    std::string firstAnswer;  // raw bytes, then the server closes the connection
    // The code the first, broken exchange must return.
    HRESULT expected;
};

// Lets gtest print a case by its name instead of dumping the raw answer bytes.
void PrintTo(const BrokenAnswerCase& broken, std::ostream* out) { *out << broken.name; }

class PipeChannelBrokenAnswer : public testing::TestWithParam<BrokenAnswerCase> {};

TEST_P(PipeChannelBrokenAnswer, FailsDropsTheConnectionAndReconnectsNextTime) {
    const BrokenAnswerCase& broken = GetParam();
    // Post-increment makes the first connection see 0 and get the broken answer; every later
    // connection sees 1 or more and is served properly.
    std::atomic<int> connections{0};
    // Widens each ASCII character of the case name to build the pipe name.
    ScriptedPipe pipe(std::wstring(broken.name, broken.name + strlen(broken.name)),
                      [&broken, &connections](PipeConnection& connection) {
                          if (connections++ > 0) return AnswerEveryRequestWith(kEmptyObjectAnswer)(connection);
                          std::string raw;
                          // Reads the request first, so the broken bytes arrive where a real
                          // answer would. If the read fails, the handler returns without writing.
                          if (!ReadRawFrame(connection, &raw)) return;
                          connection.WriteAll(broken.firstAnswer.data(), static_cast<DWORD>(broken.firstAnswer.size()));
                      });
    ZelPipeChannel channel;
    // Seeded with "stale" so the check below shows that a failed exchange clears the answer.
    std::string answer = "stale";

    EXPECT_EQ(broken.expected, Exchange(channel, pipe, &answer));
    EXPECT_TRUE(answer.empty());
    EXPECT_FALSE(channel.IsConnected());

    ASSERT_EQ(0, Exchange(channel, pipe, &answer));
    EXPECT_EQ("{}\n"s, answer);
    // Two accepts: the failure closed the first connection, so the retry had to connect anew.
    EXPECT_EQ(2u, pipe.Accepted());
}

// The headers are little-endian, as "\x03\x00\x00\x00" announcing 3 shows. short_frame announces
// 10 bytes but sends 2. short_header sends 2 of the 4 header bytes. silence closes before any
// byte. above_bound announces 0x01000001 and four_gib announces 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Answers, PipeChannelBrokenAnswer,
    testing::Values(BrokenAnswerCase{"zero_length", "\x00\x00\x00\x00"s, kPipeEmptyAnswer},
                    BrokenAnswerCase{"short_frame", "\x0A\x00\x00\x00{}"s, kPipeReadFailed},
                    BrokenAnswerCase{"short_header", "\x03\x00"s, kPipeReadFailed},
                    BrokenAnswerCase{"silence", ""s, kPipeReadFailed},
                    BrokenAnswerCase{"above_bound", "\x01\x00\x00\x01"s, kPipeReadFailed},
                    BrokenAnswerCase{"four_gib", "\xFF\xFF\xFF\xFF"s, kPipeReadFailed}),
    [](const testing::TestParamInfo<BrokenAnswerCase>& info) { return std::string(info.param.name); });

TEST(PipeChannel, AnswerAtTheBoundIsRead) {
    // The header is built with the library's own encoder at exactly kMaxPipeMessageBytes, so an
    // answer of the maximum size must still be accepted.
    std::string frame(kPipeFrameHeaderBytes, '\0');
    EncodePipeFrameLength(kMaxPipeMessageBytes, reinterpret_cast<unsigned char*>(&frame[0]));
    frame.append(kMaxPipeMessageBytes, 'x');
    ScriptedPipe pipe(L"bound", AnswerEveryRequestWith(frame));
    ZelPipeChannel channel;
    std::string answer;

    ASSERT_EQ(0, Exchange(channel, pipe, &answer));
    EXPECT_EQ(kMaxPipeMessageBytes, answer.size());
}

TEST(PipeChannel, AnotherPipeNameClosesTheOldConnection) {
    ScriptedPipe first(L"first", AnswerEveryRequestWith(kEmptyObjectAnswer));
    ScriptedPipe second(L"second", AnswerEveryRequestWith("\x02\x00\x00\x00[]"s));
    ZelPipeChannel channel;
    std::string answer;

    ASSERT_EQ(0, Exchange(channel, first, &answer));
    ASSERT_EQ(0, Exchange(channel, second, &answer));
    EXPECT_EQ("[]", answer);
    // Returning to the first pipe needs a new connection, because switching to the second closed
    // it. That gives 2 accepts on the first pipe and 1 on the second.
    ASSERT_EQ(0, Exchange(channel, first, &answer));

    EXPECT_EQ(2u, first.Accepted());
    EXPECT_EQ(1u, second.Accepted());
}

TEST(PipeChannel, NoServerIsNotAvailable) {
    ZelPipeChannel channel;
    std::string answer;
    // No ScriptedPipe serves this name, so the wait fails and nothing is kept.
    EXPECT_EQ(kPipeNotAvailable,
              channel.Transact(TestPipeName(L"nobody").c_str(), kPath, kJson, sizeof(kJson) - 1, &answer));
    EXPECT_FALSE(channel.IsConnected());
}

TEST(PipeChannel, BadArgumentsNeverTouchThePipe) {
    ScriptedPipe pipe(L"args", AnswerEveryRequestWith(kEmptyObjectAnswer));
    const wchar_t* name = pipe.Name().c_str();
    ZelPipeChannel channel;
    std::string answer = "stale";

    // Each call makes exactly one argument invalid, including a zero JSON length. The answer is
    // still cleared and the server accepts nothing.
    EXPECT_EQ(kPipeBadArgument, channel.Transact(nullptr, kPath, kJson, 9, &answer));
    EXPECT_EQ(kPipeBadArgument, channel.Transact(name, nullptr, kJson, 9, &answer));
    EXPECT_EQ(kPipeBadArgument, channel.Transact(name, kPath, nullptr, 9, &answer));
    EXPECT_EQ(kPipeBadArgument, channel.Transact(name, kPath, kJson, 0, &answer));
    EXPECT_EQ(kPipeBadArgument, channel.Transact(name, kPath, kJson, 9, nullptr));

    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(0u, pipe.Accepted());
}

}  // namespace
}  // namespace zel
