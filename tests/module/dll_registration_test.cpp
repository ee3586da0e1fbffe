// The 44 paths as the DLL itself registered them while it loaded, under the service
// names of the zelcomm.dat beside it.
#include <gtest/gtest.h>

#include <string>

#include "support/dispatch_fixture.h"
#include "support/runtime_dll.h"

namespace zel::test {
namespace {

using ProbeProviderFn = IZelRequestDispatch*(__stdcall*)(HRESULT answerCode);

// A row for the scan service maps to /ProbeScanService/ and any other row to
// /ProbeScanServiceControl/, followed by the method name.
std::string ConfiguredPath(const ServiceMethodRow& row) {
    return std::string(row.service == Service::kScan ? "/ProbeScanService/" : "/ProbeScanServiceControl/") +
           row.method;
}

class DllRegistrationTest : public ::testing::Test {
protected:
    // The fixture fails when the probe DLL does not load or lacks its ZelProbeProvider export.
    void SetUp() override {
        ASSERT_TRUE(dll_.Loaded());
        probeProvider_ = dll_.Entry<ProbeProviderFn>("ZelProbeProvider");
        ASSERT_NE(probeProvider_, nullptr);
    }

    // The sink is reset before each send, so calls and answer reflect only this request. The
    // request is the smallest one the row accepts.
    HRESULT Send(IZelRequestDispatch* provider, const std::string& path, const ServiceMethodRow& row) {
        sink_ = RecordingSink();
        const std::string request = RequestText(SmallestRequestBase(row));
        return provider->Dispatch(path.c_str(), request.c_str(), &sink_, nullptr);
    }

    RuntimeDll dll_{BesideTestExecutable(ZEL_PROBE_DLL)};
    ProbeProviderFn probeProvider_ = nullptr;
    RecordingSink sink_;
};

TEST_F(DllRegistrationTest, EveryMethodIsReachedUnderItsConfiguredServiceName) {
    // The provider is a static inside the DLL, so each call returns the same object with its
    // answer code replaced.
    IZelRequestDispatch* provider = probeProvider_(3);
    for (const ServiceMethodRow& row : ServiceMethodRows()) {
        ASSERT_EQ(Send(provider, ConfiguredPath(row), row), 0) << row.method;
        EXPECT_EQ(sink_.calls, 1) << row.method;
        // Every configured method must be dispatched once and answer with code 3.
        EXPECT_EQ(sink_.answer, ExpectedAnswer(3)) << row.method;
    }
}

TEST_F(DllRegistrationTest, MethodsWithoutAResultAnswerTheirEmptyResult) {
    IZelRequestDispatch* provider = probeProvider_(0);
    const Json::Value nullResult = ParseJson("{\"NullValue\":\"0\"}");
    for (const ServiceMethodRow& row : ServiceMethodRows()) {
        // Only rows without a result type are sent. With code 0 they must answer
        // {"NullValue":"0"}.
        if (row.result != nullptr) continue;
        ASSERT_EQ(Send(provider, ConfiguredPath(row), row), 0) << row.method;
        EXPECT_EQ(sink_.answer, ExpectedAnswer(0, &nullResult)) << row.method;
    }
}

TEST_F(DllRegistrationTest, TheDefaultNamesAndOtherSpellingsAreUnknown) {
    IZelRequestDispatch* provider = probeProvider_(0);
    const ServiceMethodRow& row = RowOf("CreateScanSession");
    // A foreign service name, different letter case, a trailing slash, or another service's name
    // all count as unknown paths, and none of them reaches the sink.
    for (const std::string path : {"/ZelScanService_Morvath/CreateScanSession", "/probescanservice/CreateScanSession",
                                   "/ProbeScanService/CreateScanSession/", "/ProbeScanServiceControl/CreateScanSession"}) {
        EXPECT_EQ(Send(provider, path, row), kUnknownRequestPath) << path;
        EXPECT_EQ(sink_.calls, 0) << path;
    }
}

}  // namespace
}  // namespace zel::test
