/*
 * Builds what the dispatch tests compare against from the rows of service methods: UTF-8 paths
 * "/<service>/<method>", request text {"root":{"request":...}}, and the styled answer the sink
 * should receive. DispatchFixture registers the service methods when it is constructed. Send then
 * hands a path and a request to the provider's Dispatch, with the recording sink and no request
 * context.
 */
#include "support/dispatch_fixture.h"

#include <json/reader.h>
#include <json/writer.h>

#include "json/utf_buffers.h"
#include "wire/method_registrations.h"

namespace zel::test {

Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::Reader reader;
    // Text that fails to parse marks the test failed, shows the text and gives back a null value.
    EXPECT_TRUE(reader.parse(text, value)) << text;
    return value;
}

const ServiceMethodRow& RowOf(const std::string& method) {
    for (const ServiceMethodRow& row : ServiceMethodRows()) {
        if (row.method == method) return row;
    }
    // The test is marked failed, but the caller still gets a usable reference, the first row.
    ADD_FAILURE() << "no row " << method;
    return ServiceMethodRows().front();
}

namespace {

std::string PathUnder(const wchar_t* service, const char* method) {
    const Utf16ToUtf8Buffer name(service);
    return std::string("/") + name.Text() + "/" + method;
}

const wchar_t* ServiceName(Service service) {
    // Any service other than the scan one takes the control service's name.
    return service == Service::kScan ? GetScanServiceName() : GetScanServiceControlName();
}

}  // namespace

std::string PathOf(const ServiceMethodRow& row) { return PathUnder(ServiceName(row.service), row.method); }

std::string PathUnderOtherService(const ServiceMethodRow& row) {
    return PathUnder(ServiceName(row.service == Service::kScan ? Service::kControl : Service::kScan), row.method);
}

Json::Value SmallestRequestBase(const ServiceMethodRow& row) {
    Json::Value request = ParseJson(row.params);
    // param_count is "2" only when the params hold param_2; otherwise it is "1".
    request["param_count"] = request.isMember("param_2") ? "2" : "1";
    Json::Value base;
    base["request"] = request;
    return base;
}

std::string RequestText(const Json::Value& base) {
    Json::Value root;
    root["root"] = base;
    return Json::FastWriter().write(root);
}

std::string ExpectedAnswer(HRESULT code, const Json::Value* result) {
    Json::Value answer;
    // The code is written as a signed decimal, so E_FAIL (0x80004005) becomes "-2147467259".
    answer["root"]["error"]["error_code"] = std::to_string(static_cast<int>(code));
    answer["root"]["error"]["error_msg"] = "";
    if (result != nullptr) answer["root"]["result"] = *result;
    return Json::StyledWriter().write(answer);
}

Json::Value ResultOf(const ServiceMethodRow& row) {
    return ParseJson(row.result != nullptr ? row.result : "{\"NullValue\":\"0\"}");
}

Json::Value DecodedOf(const ServiceMethodRow& row) {
    return ParseJson(row.decoded != nullptr ? row.decoded : row.params);
}

DispatchFixture::DispatchFixture() { RegisterServiceMethods(); }

HRESULT DispatchFixture::Send(const std::string& path, const std::string& request) {
    // The call goes through the interface, so the provider's IZelRequestDispatch override handles
    // it.
    IZelRequestDispatch* dispatch = &provider_;
    return dispatch->Dispatch(path.c_str(), request.c_str(), &sink_, nullptr);
}

}  // namespace zel::test
