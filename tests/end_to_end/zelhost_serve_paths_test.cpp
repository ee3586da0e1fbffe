// Every one of the 44 paths through `zelhost serve` on the shipped library: a well-formed
// request each answers from the real provider with the code and the result shape the
// provider gives; unknown and closed session keys answer as the provider says; outside
// input on every path gets a well-formed error answer and the host goes on.
#include <set>
#include <string>

#include "support/hostile_texts.h"
#include "served_host.h"
#include "support/service_method_rows.h"

namespace zel::serve_test {
namespace {

using test::HostileText;
using test::HostileTexts;
using test::Service;
using test::ServiceMethodRow;
using test::ServiceMethodRows;

enum class Shape {
    kNothing,     // no result, or the empty NullResult
    kHandle,      // a session handle {"key","name"}
    kEmptyList,   // []
    kList,        // a list with at least one entry
    kZeroRecord,  // an object whose every member is "0"
    kRecord,      // an object with members
    kText,        // one scalar text
};

struct PathCase {
    const char* method;
    // The code of the answer; two codes separated by '|' where the host's settings decide.
    const char* code;
    Shape shape;
};

// What the provider answers each smallest request, whose session key (where it takes one)
// names no session.
constexpr PathCase kPathCases[] = {
    {"CreateScanSession", "0", Shape::kHandle},
    {"CloseScanSession", "3", Shape::kNothing},
    {"StartScanSession", "3", Shape::kNothing},
    {"StopScanSession", "3", Shape::kNothing},
    {"PauseScanSession", "3", Shape::kNothing},
    {"ResumeScanSession", "3", Shape::kNothing},
    {"AppendScanSessionTarget", "3", Shape::kNothing},
    {"SetScanSessionOption", "3", Shape::kNothing},
    {"SetScanSessionSignLib", "0", Shape::kNothing},
    {"SetScanSessionTrustFilePathList", "0", Shape::kNothing},
    {"SetScanSessionTrustFileExtList", "0", Shape::kNothing},
    {"SetScanSessionTrustFileTypeList", "0", Shape::kNothing},
    {"QueryScanSessionStatus", "3", Shape::kNothing},
    {"QueryScanSessionStatusEx", "3", Shape::kNothing},
    {"QueryScanSessionMalwareThreats", "0", Shape::kEmptyList},
    {"QueryScanSessionFilevirusThreats", "3", Shape::kNothing},
    {"QueryScanSessionSysrepThreats", "0", Shape::kEmptyList},
    {"ProcessScanSessionResult", "3", Shape::kNothing},
    {"QueryScanSessionThreatProcessResult", "3", Shape::kNothing},
    {"QueryNeedReboot", "3", Shape::kNothing},
    {"QueryScanSessionPaths", "3", Shape::kNothing},
    {"QueryDovEngineInfo", "0", Shape::kList},
    {"QueryDovSignInfo", "0", Shape::kList},
    {"SetFileEngineOption", "0", Shape::kNothing},
    {"QueryFileEngineOption", "0", Shape::kRecord},
    {"SetGlobalFilter", "0", Shape::kNothing},
    {"QueryGlobalFilter", "0", Shape::kRecord},
    {"QueryLastScanTime", "0", Shape::kText},
    {"QueryContextMenu", "0", Shape::kText},
    {"SetContextMenu", "3", Shape::kNothing},  // the service never changes it
    {"QueryDisableDiskAutoRun", "0", Shape::kText},
    // Set to the value it has: off answers 3 while the system's policy value is absent.
    {"SetDisableDiskAutoRun", "0|3", Shape::kNothing},
    {"StartUpdateEngine", "0", Shape::kNothing},
    {"EndUpdateEngine", "0", Shape::kNothing},
    {"SetProgressOption", "0", Shape::kNothing},
    {"QueryProgressInfo", "0", Shape::kZeroRecord},
    {"QueryScannedOjectItems", "0", Shape::kEmptyList},
    {"QueryProcessResultInfo", "0", Shape::kZeroRecord},
    {"QueryFullDiskScanInfo", "3", Shape::kNothing},
    {"QueryFullDiskScanInfoEx", "3", Shape::kNothing},
    {"QueryScanSessionFilevirusThreatsEx", "3", Shape::kNothing},
    {"RestoreFilesList", "3", Shape::kNothing},
    {"CreateCloudScanSession", "0", Shape::kHandle},
    {"SetScanLauchWay", "3", Shape::kNothing},
};

const PathCase* CaseOf(const std::string& method) {
    for (const PathCase& c : kPathCases) {
        if (method == c.method) return &c;
    }
    return nullptr;
}

bool HasShape(const Json::Value& result, Shape shape) {
    switch (shape) {
        case Shape::kNothing:
            return result.isNull() || result == JsonOf("{\"NullValue\":\"0\"}");
        case Shape::kHandle:
            return result.isObject() && result["key"].isString() && result["name"].isString() &&
                   result["key"].asString().size() == 36;
        case Shape::kEmptyList:
            return result.isArray() && result.empty();
        case Shape::kList:
            return result.isArray() && !result.empty();
        case Shape::kZeroRecord:
            if (!result.isObject() || result.empty()) return false;
            for (const std::string& name : result.getMemberNames()) {
                if (result[name].asString() != "0") return false;
            }
            return true;
        case Shape::kRecord:
            return result.isObject() && !result.empty();
        case Shape::kText:
            return result.isString();
    }
    return false;
}

bool CodeMatches(const std::string& code, const std::string& expected) {
    return expected == code || expected.rfind(code + "|", 0) == 0 ||
           (expected.size() > code.size() &&
            expected.compare(expected.size() - code.size() - 1, std::string::npos, "|" + code) == 0);
}

std::string PathOf(const ServiceMethodRow& row) {
    return "/" + (row.service == Service::kScan ? kScanService : kControlService) + "/" + row.method;
}

class ServePathsTest : public ServeTest {
protected:
    // The row's smallest request, with the session key replaced where it takes one.
    std::string RequestLine(const ServiceMethodRow& row, const Json::Value* handle,
                            const Json::Value* firstParam = nullptr) {
        Json::Value request = JsonOf(row.params);
        if (handle != nullptr && request["param_1"].isObject() && request["param_1"].isMember("key")) request["param_1"] = *handle;
        if (firstParam != nullptr) request["param_1"] = *firstParam;
        request["param_count"] = request.isMember("param_2") ? "2" : request.isMember("param_1") ? "1" : "0";
        Json::Value root;
        root["root"]["request"] = request;
        return PathOf(row) + " " + Compact(root);
    }

    // Sends every row's smallest request (with the session key given, or the row's own,
    // which names no session) and checks each answer against its case. The sessions it
    // creates are closed at once; the two settings are set to the values just read.
    void ExpectEveryPathAnswers(const Json::Value* handle) {
        Json::Value lastRead[2];
        std::set<std::string> seen;
        for (const ServiceMethodRow& row : ServiceMethodRows()) {
            const PathCase* c = CaseOf(row.method);
            ASSERT_NE(c, nullptr) << row.method;
            seen.insert(row.method);
            const std::string method = row.method;
            const Json::Value* setting = method == "SetContextMenu"          ? &lastRead[0]
                                         : method == "SetDisableDiskAutoRun" ? &lastRead[1]
                                                                             : nullptr;
            const std::string line = RequestLine(row, handle, setting);
            const Json::Value answer = Parse(host_->Request(line));
            EXPECT_TRUE(CodeMatches(Code(answer), c->code)) << line << "\n-> " << Compact(answer);
            EXPECT_TRUE(HasShape(answer["result"], c->shape)) << line << "\n-> " << Compact(answer);
            if (method == "QueryContextMenu") lastRead[0] = answer["result"];
            if (method == "QueryDisableDiskAutoRun") lastRead[1] = answer["result"];
            if (c->shape == Shape::kHandle && Code(answer) == "0") {
                EXPECT_EQ(Code(Scan("CloseScanSession", answer["result"])), "0") << method;
            }
        }
        EXPECT_EQ(seen.size(), 44u);
        EXPECT_EQ(seen.size(), std::size(kPathCases));
    }

    Json::Value CreateAndCloseSession() {
        const Json::Value handle = CreateSession();
        EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "0");
        return handle;
    }
};

TEST_F(ServePathsTest, EveryPathAnswersFromTheProvider) {
    ExpectEveryPathAnswers(nullptr);
    EXPECT_EQ(host_->Finish(), 0u);
}

TEST_F(ServePathsTest, AClosedSessionKeyAnswersAsAnUnknownOne) {
    const Json::Value closed = CreateAndCloseSession();
    ExpectEveryPathAnswers(&closed);
    EXPECT_EQ(host_->Finish(), 0u);
}

TEST_F(ServePathsTest, OutsideInputOnEveryPathIsAnsweredAndTheHostGoesOn) {
    for (const ServiceMethodRow& row : ServiceMethodRows()) {
        for (const HostileText& hostile : HostileTexts()) {
            const std::string answer = host_->Request(PathOf(row) + " " + hostile.text);
            ASSERT_FALSE(answer.empty()) << "the host ended after " << row.method << ": " << hostile.what;
            EXPECT_EQ(Code(Parse(answer)), std::to_string(hostile.code)) << row.method << ": " << hostile.what;
        }
    }
    // Invalid UTF-8 in a member that is read as text: the request reads or is refused, and
    // either way is answered.
    const std::string badTarget =
        "{\"root\":{\"request\":{\"param_count\":\"1\",\"param_1\":{\"Attributes\":\"0\",\"DesiredAccess\":\"0\","
        "\"Name\":\"\xC3\x28\xFF\xFE\"}}}}";
    EXPECT_NE(Code(Parse(host_->Request("/" + kScanService + "/CreateScanSession " + badTarget))), "");
    EXPECT_EQ(host_->Request("/" + kScanService + "/NoSuchMethod {}"), "error 0xE0050008");
    EXPECT_EQ(host_->Request("/NoService/CreateScanSession {}"), "error 0x80070424");  // no such service
    EXPECT_TRUE(host_->Running());
    CreateAndCloseSession();  // the next well-formed request still works
    EXPECT_EQ(host_->Finish(), 0u);
}

}  // namespace
}  // namespace zel::serve_test
