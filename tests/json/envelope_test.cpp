/*
 * Tests the envelope layer built on JsonArchive. Answers carry an error object with error_code and
 * error_msg, plus a result when the code is 0; requests carry param_N members and a param_count
 * under a request object. Answers are written in styled form, and requests in compact form without
 * the final line feed. The readers accept any base member name and stop at the first failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/envelope_documents.h"
#include "base/result_codes.h"

namespace zel {
namespace {

TEST(AnswerDocument, CallErrorAloneInCompactForm) {
    JsonArchive archive;
    ASSERT_EQ(archive.Create("root"), 0);
    const CallError error;
    ASSERT_EQ(archive.WriteAt("error", &error), 0);
    std::string text;
    ASSERT_EQ(archive.Document().WriteCompact(&text), 0);
    EXPECT_EQ(text, "{\"root\":{\"error\":{\"error_code\":\"0\",\"error_msg\":\"\"}}}\n");
}

TEST(AnswerDocument, SuccessWithoutResultIsStyledWithNullValue) {
    std::string text;
    // A NullResult result writes an object whose one field, NullValue, is "0".
    ASSERT_EQ(WriteAnswerDocument(0, NullResult{}, &text), 0);
    EXPECT_EQ(text,
              "{\n"
              "   \"root\" : {\n"
              "      \"error\" : {\n"
              "         \"error_code\" : \"0\",\n"
              "         \"error_msg\" : \"\"\n"
              "      },\n"
              "      \"result\" : {\n"
              "         \"NullValue\" : \"0\"\n"
              "      }\n"
              "   }\n"
              "}\n");
}

// Any nonzero code drops the result member. The code prints as signed decimal, so result codes
// with the high bit set show as negative numbers.
TEST(AnswerDocument, FailuresCarryTheSignedCodeAndNoResult) {
    struct Case {
        HRESULT code;
        const char* text;
    } const cases[] = {
        {3, "3"},
        {kJsonMissingNode, "-536412123"},
        {kJsonParseFailed, "-536412127"},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_EQ(WriteAnswerDocument(c.code, NullResult{}, &text), 0);
        EXPECT_EQ(text, std::string("{\n"
                                    "   \"root\" : {\n"
                                    "      \"error\" : {\n"
                                    "         \"error_code\" : \"") +
                            c.text +
                            "\",\n"
                            "         \"error_msg\" : \"\"\n"
                            "      }\n"
                            "   }\n"
                            "}\n");
    }
}

TEST(AnswerDocument, ScalarAndSequenceResultsSitDirectlyUnderResult) {
    std::string text;
    ASSERT_EQ(WriteAnswerDocument(0, 1, &text), 0);
    EXPECT_NE(text.find("\"result\" : \"1\"\n"), std::string::npos) << text;
    // Scalars and sequences are the value of result itself rather than being wrapped in an object.
    // The 64-bit value below the 32-bit range checks that wide values print in full.
    ASSERT_EQ(WriteAnswerDocument(0, static_cast<__int64>(-4294967296LL), &text), 0);
    EXPECT_NE(text.find("\"result\" : \"-4294967296\"\n"), std::string::npos) << text;
    ASSERT_EQ(WriteAnswerDocument(0, WStringArray{}, &text), 0);
    EXPECT_NE(text.find("\"result\" : []\n"), std::string::npos) << text;
}

TEST(RequestDocument, ClientRequestsAreCompactWithoutTheFinalLineFeed) {
    std::string text;
    // Even a pack with no real parameter sends param_1 as a NullResult, so param_count is 1.
    ASSERT_EQ(WriteRequestDocument(RequestParams<NullResult>{}, &text), 0);
    EXPECT_EQ(text, R"({"root":{"request":{"param_1":{"NullValue":"0"},"param_count":"1"}}})");

    RequestParams<std::wstring> one;
    one.param_1 = L"C:\\qrecycle.exe -restorelist \"C:\\t.tmp\"";
    ASSERT_EQ(WriteRequestDocument(one, &text), 0);
    EXPECT_EQ(text, R"({"root":{"request":{"param_1":"C:\\qrecycle.exe -restorelist \"C:\\t.tmp\"",)"
                    R"("param_count":"1"}}})");

    RequestParams<std::wstring, unsigned long> two;
    two.param_1 = L"\u4E2D";
    // 0x80000001 is above the signed 32-bit range, so the text 2147483649 shows it is printed as
    // unsigned.
    two.param_2 = 0x80000001UL;
    ASSERT_EQ(WriteRequestDocument(two, &text), 0);
    EXPECT_EQ(text, "{\"root\":{\"request\":{\"param_1\":\"\xE4\xB8\xAD\",\"param_2\":\"2147483649\","
                    "\"param_count\":\"2\"}}}");
}

struct RequestCase {
    const char* name;
    const char* text;
    HRESULT code;
};

TEST(RequestDocument, ServiceReadsTheNoParameterPack) {
    // Reading a no-parameter pack ignores both the value of param_count and param_1 itself, and on
    // success NullValue is reset to 0. param_count must still be a decimal string. request must be
    // an object under the first base member in byte order.
    const RequestCase cases[] = {
        {"what the library sends",
         R"({"root":{"request":{"param_1":{"NullValue":"0"},"param_count":"1"}}})", 0},
        {"any base name, wrong count, no param_1", R"({"zz":{"request":{"param_count":"7"}}})", 0},
        {"malformed param_1", R"({"root":{"request":{"param_count":"1","param_1":[5]}}})", 0},
        {"first base in byte order lacks request",
         R"({"b":{"request":{"param_count":"1"}},"a":{}})", kJsonMissingNode},
        {"param_count a JSON number", R"({"root":{"request":{"param_count":1}}})",
         kJsonNotString},
        {"param_count no number", R"({"root":{"request":{"param_count":"one"}}})",
         kJsonConversionFailed},
        {"request absent", R"({"root":{"other":{}}})", kJsonMissingNode},
        {"request no object", R"({"root":{"request":"x"}})", kJsonMissingNode},
        {"base no object", R"({"root":[]})", kJsonMissingNode},
        {"no member", "{}", kJsonNoTopMember},
        {"no JSON", "request", kJsonParseFailed},
    };
    for (const RequestCase& c : cases) {
        RequestParams<NullResult> pack;
        pack.param_1.NullValue = 9;
        EXPECT_EQ(ReadRequestDocument(c.text, &pack), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(pack.param_1.NullValue, 0) << c.name;
        }
    }
}

TEST(RequestDocument, TwoParametersReadInOrderAndStopAtTheFirstFailure) {
    RequestParams<std::wstring, unsigned long> pack;
    ASSERT_EQ(ReadRequestDocument(
                  R"({"root":{"request":{"param_1":"a","param_2":"5","param_count":"2"}}})", &pack),
              0);
    EXPECT_EQ(pack.param_1, L"a");
    EXPECT_EQ(pack.param_2, 5ul);

    RequestParams<std::wstring, unsigned long> failed;
    failed.param_2 = 42;
    // param_1 is a number, so reading stops there and param_2 keeps 42.
    EXPECT_EQ(ReadRequestDocument(R"({"root":{"request":{"param_1":5,"param_2":"5","param_count":"2"}}})",
                                  &failed),
              kJsonNotString);
    EXPECT_EQ(failed.param_2, 42ul);
}

// ReadAnswerDocument reads error first and returns a nonzero error_code as its own result, leaving
// result untouched. Only with code 0 is result read, and it must then be present and a string.
// error needs both error_code and error_msg.
TEST(AnswerDocumentClient, ErrorFirstThenResult) {
    struct Case {
        const char* name;
        const char* text;
        HRESULT code;
        long result;
    } const cases[] = {
        {"success", R"({"any":{"error":{"error_code":"0","error_msg":""},"result":"12"}})", 0, 12},
        {"method failure", R"({"root":{"error":{"error_code":"3","error_msg":"x"},"result":"1"}})",
         3, -1},
        {"negative code", R"({"root":{"error":{"error_code":"-536412123","error_msg":""}}})",
         kJsonMissingNode, -1},
        {"error absent", R"({"root":{"result":"1"}})", kJsonMissingNode, -1},
        {"error_msg absent", R"({"root":{"error":{"error_code":"0"},"result":"1"}})",
         kJsonMissingNode, -1},
        {"result absent", R"({"root":{"error":{"error_code":"0","error_msg":""}}})",
         kJsonMissingNode, -1},
        {"result a number", R"({"root":{"error":{"error_code":"0","error_msg":""},"result":1}})",
         kJsonNotString, -1},
        {"empty text", "", kJsonParseFailed, -1},
    };
    for (const Case& c : cases) {
        long result = -1;
        EXPECT_EQ(ReadAnswerDocument(c.text, &result), c.code) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
    NullResult none;
    none.NullValue = 5;
    // For NullResult an absent result member is accepted, and NullValue is still reset to 0.
    EXPECT_EQ(ReadAnswerDocument(R"({"root":{"error":{"error_code":"0","error_msg":""}}})", &none),
              0);
    EXPECT_EQ(none.NullValue, 0);
}

}  // namespace
}  // namespace zel
