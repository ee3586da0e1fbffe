// `zelhost serve` as a child process on the shipped library, driven one request line at a
// time, and the fixture of the tests that talk to it: the stand-in engine entered with the
// component runtime, an engine data folder of the test's own, and calls by method name.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/engine_kit/engine_registration.h"
#include "support/engine_kit/test_tree.h"
#include "support/test_name.h"
#include "base/win_handles.h"
#include "support/runtime_dll.h"

namespace zel::serve_test {

class ServedHost {
public:
    ServedHost() {
        ChildProcess child = StartChildProcess(
            L"\"" + BesideTestExecutable(ZEL_ZELHOST_RELATIVE_PATH) + L"\" serve", ChildErrors::kThisProcess);
        process_ = std::move(child.process);
        inWrite_ = std::move(child.input);
        outRead_ = std::move(child.output);
    }
    ~ServedHost() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) Finish();
    }
    ServedHost(const ServedHost&) = delete;
    ServedHost& operator=(const ServedHost&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    // Whether the host process is still there.
    bool Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    // Sends one line and answers the next line that is no host event ("" once the host ended).
    std::string Request(const std::string& line) {
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(inWrite_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        std::string answer;
        while (ReadLine(&answer)) {
            if (answer.rfind("event ", 0) != 0) return answer;
            events.push_back(answer);
        }
        return std::string();
    }

    // Ends the input; answers the exit code.
    DWORD Finish() {
        inWrite_.reset();
        std::string rest;
        while (ReadLine(&rest)) {
        }
        WaitForSingleObject(process_.get(), 120000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    std::vector<std::string> events;

private:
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
            if (!outRead_ || !ReadFile(outRead_.get(), chunk, sizeof(chunk), &read, nullptr) || read == 0) return false;
            buffer_.append(chunk, read);
        }
    }

    UniqueHandle inWrite_, outRead_, process_;
    std::string buffer_;
};

inline Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value["root"];
}

inline std::string Code(const Json::Value& answer) { return answer["error"]["error_code"].asString(); }

inline std::string Compact(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

inline std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

inline Json::Value JsonOf(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

const std::string kScanService = "ZelScanService_Morvath";  // the names without a zelcomm.dat
const std::string kControlService = "ZelScanServiceControl_Morvath";

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableW(L"DOV_DATA_DIR", tree_.Folder(L"data").c_str());
        ASSERT_EQ(engine_kit::RegisterEngineWithRuntime(BesideTestExecutable(ZEL_QORCOM_RELATIVE_PATH),
                                                        BesideTestExecutable(ZEL_DOV_RELATIVE_PATH)),
                  S_OK);
        StartHost();
    }
    // The host ends before what the test set up around it goes.
    void TearDown() override { host_.reset(); }
    void StartHost() {
        host_ = std::make_unique<ServedHost>();
        ASSERT_TRUE(host_->Started());
    }

    // {"root":{"request":{"param_count":N,"param_1":..[,"param_2":..]}}} on the method's path.
    Json::Value Call(const std::string& service, const std::string& method, const Json::Value& first,
                     const Json::Value* second = nullptr) {
        Json::Value root;
        Json::Value& request = root["root"]["request"];
        request["param_count"] = second != nullptr ? "2" : "1";
        request["param_1"] = first;
        if (second != nullptr) request["param_2"] = *second;
        return Parse(host_->Request("/" + service + "/" + method + " " + Compact(root)));
    }
    Json::Value Scan(const std::string& method, const Json::Value& first, const Json::Value* second = nullptr) {
        return Call(kScanService, method, first, second);
    }
    Json::Value Scan(const std::string& method, const Json::Value& first, const Json::Value& second) {
        return Call(kScanService, method, first, &second);
    }

    // A plain session; null when it was refused.
    Json::Value CreateSession() {
        const Json::Value created = Scan("CreateScanSession", JsonOf("{\"Attributes\":\"0\",\"DesiredAccess\":\"0\","
                                                                     "\"Name\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"}"));
        EXPECT_EQ(Code(created), "0") << Compact(created);
        return created["result"];
    }
    // Appends the test tree's folder as the session's one target; answers the code.
    std::string AppendFolder(const Json::Value& handle, const std::wstring& relative) {
        Json::Value target;
        target["TargetId"] = "1";
        target["TargetName"] = Utf8(tree_.Folder(relative));
        target["TargetType"] = "65539";
        return Code(Scan("AppendScanSessionTarget", handle, target));
    }
    // Polls the status as a client does until the session's task has finished.
    Json::Value WaitUntilFinished(const Json::Value& handle) {
        Json::Value status;
        for (int i = 0; i < 6000; ++i) {
            status = Scan("QueryScanSessionStatus", handle);
            if (Code(status) != "0" || status["result"]["SessionStatus"].asString() == "4") break;
            Sleep(10);
        }
        EXPECT_EQ(status["result"]["SessionStatus"].asString(), "4") << Compact(status);
        return status;
    }

    engine_kit::TestTree tree_{CurrentTestName()};
    std::unique_ptr<ServedHost> host_;
};

}  // namespace zel::serve_test
