// What the dispatch tests share: a sink that keeps the answer, the request text of a row,
// the answer text expected for a code and a result, and a provider whose methods are
// registered.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <string>

#include "support/service_method_rows.h"
#include "support/test_scan_provider.h"

namespace zel::test {

struct RecordingSink : ResponseSink {
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        answer.assign(text, bytes);
        terminatedAfterLength = text[bytes] == '\0';
        ++calls;
        return 0;
    }
    std::string answer;
    bool terminatedAfterLength = false;
    int calls = 0;
};

Json::Value ParseJson(const std::string& text);

const ServiceMethodRow& RowOf(const std::string& method);

// UTF-8 request path of the row's method under its service's configured name.
std::string PathOf(const ServiceMethodRow& row);
// The same method under the other service's name.
std::string PathUnderOtherService(const ServiceMethodRow& row);

// {"request": params + "param_count"} of the row's smallest request, as a value to alter.
Json::Value SmallestRequestBase(const ServiceMethodRow& row);
// {"root": base} as text.
std::string RequestText(const Json::Value& base);

// The styled answer {"root":{"error":{"error_code":code,"error_msg":""}[,"result":result]}}.
std::string ExpectedAnswer(HRESULT code, const Json::Value* result = nullptr);
// The row's result as it travels ({"NullValue":"0"} for methods without one).
Json::Value ResultOf(const ServiceMethodRow& row);
// The arguments the row's method receives from its smallest request.
Json::Value DecodedOf(const ServiceMethodRow& row);

class DispatchFixture : public ::testing::Test {
protected:
    DispatchFixture();

    // Dispatches the text on the path; returns Dispatch's code.
    HRESULT Send(const std::string& path, const std::string& request);

    TestScanProvider provider_;
    RecordingSink sink_;
};

}  // namespace zel::test
