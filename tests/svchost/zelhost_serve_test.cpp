// `zelhost serve` on the shipped library and the stand-in engine: a client's whole road
// of a session, one request a line, and the host still answering after bad input.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "dov_test_markers.h"
#include "base/win_handles.h"
#include "engine_kit/test_tree.h"
#include "runtime_dll.h"

namespace zel {
namespace {

// Gives each test its own name for its TestTree, as "Suite-Test". Each byte is widened to one
// wchar_t, which leaves ASCII names unchanged.
std::wstring CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    return std::wstring(name.begin(), name.end());
}

// zelhost serve as a child process, driven one request line at a time.
class ServedHost {
public:
    // Two anonymous pipes become the host's standard input and output. All handles are created
    // inheritable, and the parent's own ends are then made non-inheritable.
    ServedHost() {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        UniqueHandle inRead, outWrite;
        CreatePipe(inRead.put(), inWrite_.put(), &inherit, 0);
        CreatePipe(outRead_.put(), outWrite.put(), &inherit, 0);
        // Without this, the host would hold a copy of the write end of its own input, so closing
        // inWrite_ in Finish would never give it end of input. The same holds for outRead_.
        SetHandleInformation(inWrite_.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outRead_.get(), HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        // inRead and outWrite close when the constructor returns. With the parent's write end
        // gone, ReadFile on outRead_ fails or reads 0 once the host exits, which is how ReadLine
        // sees the end.
        startup.hStdInput = inRead.get();
        startup.hStdOutput = outWrite.get();
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // data() gives CreateProcessW the writable buffer it may modify. The path is quoted so
        // that spaces keep it one argument.
        std::wstring commandLine = L"\"" + BesideTest(ZEL_ZELHOST_RELATIVE_PATH) + L"\" serve";
        PROCESS_INFORMATION process{};
        // Inheritance must be TRUE for the standard handles to reach the child. On failure
        // process_ stays empty, Started() answers false and SetUp stops the test.
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            process_.reset(process.hProcess);
            CloseHandle(process.hThread);
        }
    }

    bool Started() const { return static_cast<bool>(process_); }

    // Sends one line and answers the next line that is no host event ("" once the host ended).
    std::string Request(const std::string& line) {
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(inWrite_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        std::string answer;
        // A line starting with "event " is a host event: it is kept in events, in arrival order,
        // and passed over. For "event 1 1 {...}" followed by "{"root":...}", the first line is
        // kept and the second is returned.
        while (ReadLine(&answer)) {
            if (answer.rfind("event ", 0) != 0) return answer;
            events.push_back(answer);
        }
        return std::string();
    }

    // Ends the input; answers the exit code.
    DWORD Finish() {
        // Dropping the write end gives the host end of input. Its remaining output is then read
        // and discarded, so the host is not left blocked on a full pipe before it can exit.
        inWrite_.reset();
        std::string rest;
        while (ReadLine(&rest)) {
        }
        // Waits at most 120000 ms. The code starts as 0xFFFFFFFF, so a failed GetExitCodeProcess
        // cannot read as 0, and a host still running reports STILL_ACTIVE, which is not 0 either.
        WaitForSingleObject(process_.get(), 120000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    // Holds the event lines that Request passed over, in order. Only the tests clear it.
    std::vector<std::string> events;

private:
    // buffer_ keeps the bytes read past the last returned newline, so one read can serve several
    // calls. A final line with no newline is never returned, and a '\r' before a newline stays in
    // the line.
    bool ReadLine(std::string* line) {
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                *line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            char chunk[4096];
            DWORD read = 0;
            if (!ReadFile(outRead_.get(), chunk, sizeof(chunk), &read, nullptr) || read == 0) return false;
            buffer_.append(chunk, read);
        }
    }

    // inWrite_ and outRead_ are this process's ends of the host's input and output pipes; process_
    // is the host process.
    UniqueHandle inWrite_, outRead_, process_;
    std::string buffer_;
};

// Answers the object inside the {"root":...} envelope. A parse failure marks the test failed and
// shows the text, but the caller still gets a value, so its own checks report as well.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value["root"];
}

// On a const jsoncpp value, a missing member reads as null and asString gives "", so an answer
// without an error member has the code "".
std::string Code(const Json::Value& answer) { return answer["error"]["error_code"].asString(); }

// FastWriter prints everything on one line but ends it with a newline. Left in, that newline would
// reach the host as an empty second request after Request adds its own.
std::string Compact(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// With a length of -1, the count n includes the terminator, which out holds and pop_back removes:
// L"ab" gives n 3, then "ab\0", then "ab". If the size query fails, the one-byte string is popped
// to empty.
std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

class ZelhostServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableW(L"DOV_DATA_DIR", tree_.Folder(L"data").c_str());
        // Registers the DOV library through the runtime library's QorRegisterServerW export and
        // requires S_OK.
        const UniqueModule runtime(LoadLibraryW(BesideTest(ZEL_QORCOM_RELATIVE_PATH).c_str()));
        ASSERT_TRUE(runtime);
        using RegisterServerFn = HRESULT(__stdcall*)(const wchar_t*);
        const auto registerServer = reinterpret_cast<RegisterServerFn>(
            reinterpret_cast<void*>(GetProcAddress(runtime.get(), "QorRegisterServerW")));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(BesideTest(ZEL_DOV_RELATIVE_PATH).c_str()), S_OK);
        // host_ was started when the fixture was constructed, before SetUp ran. A failed start
        // stops the test here.
        ASSERT_TRUE(host_.Started());
    }

    // {"root":{"request":{"param_count":N,"param_1":..[,"param_2":..]}}} on the method's path.
    Json::Value Call(const std::string& service, const std::string& method, const Json::Value& first,
                     const Json::Value* second = nullptr) {
        Json::Value root;
        Json::Value& request = root["root"]["request"];
        // The count is decimal text, like every value on this wire. The line sent is
        // "/service/method " followed by the compact envelope, whose keys jsoncpp prints in name
        // order, so param_1 comes before param_count.
        request["param_count"] = second != nullptr ? "2" : "1";
        request["param_1"] = first;
        if (second != nullptr) request["param_2"] = *second;
        return Parse(host_.Request("/" + service + "/" + method + " " + Compact(root)));
    }
    Json::Value Scan(const std::string& method, const Json::Value& first, const Json::Value* second = nullptr) {
        return Call(kScanService, method, first, second);
    }

    const std::string kScanService = "ZelScanService_Morvath";  // the name without a zelcomm.dat
    engine_kit::TestTree tree_{CurrentTestName()};
    ServedHost host_;
};

TEST_F(ZelhostServeTest, AClientScansATreeFromCreationToClose) {
    tree_.Write(L"scan\\clean.txt", "nothing here");
    tree_.Write(L"scan\\sub\\eicar.com", dov_test::AntivirusTestString());

    Json::Value block;
    block["Attributes"] = "0";
    block["DesiredAccess"] = "0";
    block["Name"] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const Json::Value created = Scan("CreateScanSession", block);
    ASSERT_EQ(Code(created), "0") << Compact(created);
    // The session's result is sent back unchanged as the first parameter of every later call.
    const Json::Value handle = created["result"];

    Json::Value target;
    target["TargetId"] = "1";
    target["TargetName"] = Utf8(tree_.Folder(L"scan"));
    target["TargetType"] = "65539";
    EXPECT_EQ(Code(Scan("AppendScanSessionTarget", handle, &target)), "0");
    EXPECT_EQ(Code(Scan("StartScanSession", handle)), "0");
    Json::Value status;
    // Polls up to 3000 times, 20 ms apart (about 60 s of sleeping). It stops early on a nonzero
    // code or once SessionStatus reads "4".
    for (int i = 0; i < 3000; ++i) {
        status = Scan("QueryScanSessionStatus", handle);
        if (Code(status) != "0" || status["result"]["SessionStatus"].asString() == "4") break;
        Sleep(20);
    }
    EXPECT_EQ(status["result"]["SessionStatus"].asString(), "4");

    Json::Value range;
    range["StartIndex"] = "0";
    range["TotalCount"] = "100";
    const Json::Value threats = Scan("QueryScanSessionFilevirusThreats", handle, &range);
    EXPECT_EQ(Code(threats), "0");
    ASSERT_EQ(threats["result"].size(), 1u) << Compact(threats);
    EXPECT_EQ(threats["result"][0]["FileFullPath"].asString(), Utf8(tree_.Path(L"scan\\sub\\eicar.com")));

    // Bad input answers, and the host goes on answering.
    const Json::Value unreadable =
        Parse(host_.Request("/" + kScanService + "/QueryScanSessionStatus this is no JSON"));
    // Text that is not JSON still gets an envelope back, carrying an error code that is present
    // and nonzero.
    EXPECT_NE(Code(unreadable), "0");
    EXPECT_NE(Code(unreadable), "");
    // An unknown method is answered with a bare error line instead of an envelope.
    EXPECT_EQ(host_.Request("/" + kScanService + "/NoSuchMethod {}"), "error 0xE0050008");
    EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "0");
    EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "3") << "a closed key";
    EXPECT_EQ(host_.Finish(), 0u);
}

// The host is told of a change of the file engine's options (engine type 1) with the engine
// type as the event's value; of no other change.
TEST_F(ZelhostServeTest, AChangeOfTheFileEngineOptionsPostsOneHostEvent) {
    const std::string control = "ZelScanServiceControl_Morvath";
    Json::Value options;
    options["AutoFixFile"] = "1";
    options["BackupFile"] = "0";
    options["DeleteOnCleanFail"] = "0";
    options["EnableAllDocument"] = "0";
    options["ScanArchieve"] = "1";
    // Each case pairs an engine type with the exact event lines expected for it.
    struct Case {
        const char* engineType;
        std::vector<std::string> events;
    } cases[] = {
        {"1", {"event 1 1 {\"root\":{\"event\":{\"value\":\"1\"}}}"}},
        {"0", {}},
        {"2", {}},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that each comparison sees only that case's events. Request
        // collects only the events printed before the answer line. An event printed after it would
        // land in the next request, so this check also holds the host to printing the event first.
        host_.events.clear();
        Json::Value engine;
        engine["EngineType"] = c.engineType;
        EXPECT_EQ(Code(Call(control, "SetFileEngineOption", engine, &options)), "0") << c.engineType;
        EXPECT_EQ(host_.events, c.events) << "engine type " << c.engineType;
    }
    EXPECT_EQ(host_.Finish(), 0u);
}

}  // namespace
}  // namespace zel
