// What the library's client puts on a real pipe for CreateProcessAsAdmin, byte for byte,
// and how it reads the manager's answer from there.
#include <gtest/gtest.h>

#include <string>

#include "wire/service_mgr_client.h"
#include "support/scripted_pipe.h"

namespace zel {
namespace {

using namespace std::string_literals;
using Client = ZelIPCClientT<IZelServiceMgr, ZelPipeClientCommunication>;

// The scripted pipe answers every request with one framed answer and records what it received, so
// the test sees the client's exact bytes.
TEST(ServiceMgrClientFrame, CreateProcessAsAdminOnTheWire) {
    const std::string answer = R"({"root":{"error":{"error_code":"0","error_msg":""},"result":"77"}})";
    CapturedMessages captured;
    ScriptedPipe pipe(L"client", AnswerEveryRequestWith(BuildPipeFrame(answer), &captured));
    ZelPipeClientCommunication communication(GetServiceMgrName(), pipe.Name().c_str());
    RequestParams<std::wstring> pack;
    // The backslashes and quotes must come out escaped in the JSON text.
    pack.param_1 = L"C:\\t\\x.exe -restorelist \"C:\\tmp\\a b\"";
    unsigned long processId = 0;

    ASSERT_EQ(0, Client::Call(communication, GetServiceMgrName(), service_mgr_method::kCreateProcessAsAdmin, pack,
                              &processId));

    const std::string text =
        R"(/ZelServiceMgr/CreateProcessAsAdmin?json={"root":{"request":{"param_1":"C:\\t\\x.exe -restorelist \"C:\\tmp\\a b\"","param_count":"1"}}})";
    ASSERT_EQ(1u, captured.All().size());
    EXPECT_EQ(BuildPipeFrame(text), captured.All()[0]);
    // The text is under 256 bytes, so a four-byte little-endian length shows its count in the
    // first byte and zeros in the next three.
    EXPECT_EQ(static_cast<char>(text.size()), captured.All()[0][0]);
    EXPECT_EQ("\0\0\0"s, captured.All()[0].substr(1, 3));
    // The result text "77" is read back as the process id.
    EXPECT_EQ(77u, processId);
}

}  // namespace
}  // namespace zel
