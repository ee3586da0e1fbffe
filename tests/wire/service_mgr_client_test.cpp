// The service-manager client over a recording transport: the request path and text of
// every slot, and how answers of each shape are read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ipc/pipe_codes.h"
#include "base/result_codes.h"
#include "wire/service_mgr_client.h"

namespace zel {
namespace {

// Records what the client sends and answers with a scripted text or code.
class RecordingCommunication {
public:
    // The client passes its service name and pipe name here; the recorder keeps only the name and
    // whether a pipe was given.
    RecordingCommunication(const wchar_t* serviceName, const wchar_t* pipeName) {
        constructedWith = serviceName;
        constructedWithPipe = pipeName != nullptr;
    }

    // This copies exactly jsonLength bytes, so a wrong length from the client shows up as altered
    // text; it writes answerText even when sendResult is a failure code.
    HRESULT Send(const wchar_t* path, const char* json, DWORD jsonLength, std::string* answer) {
        sentPath = path;
        sentJson.assign(json, jsonLength);
        ++sends;
        *answer = answerText;
        return sendResult;
    }

    std::wstring constructedWith;
    bool constructedWithPipe = true;
    std::wstring sentPath;
    std::string sentJson;
    int sends = 0;
    // By default every call succeeds with a null result whose NullValue is "0".
    std::string answerText = R"({"root":{"error":{"error_code":"0","error_msg":""},"result":{"NullValue":"0"}}})";
    HRESULT sendResult = 0;
};

using TestClient = ZelIPCClientT<IZelServiceMgr, RecordingCommunication>;

// This wraps a result value in a success answer with code "0" and an empty message.
std::string Answer(const std::string& result) {
    return R"({"root":{"error":{"error_code":"0","error_msg":""},"result":)" + result + "}}";
}

TEST(ServiceMgrClient, LooksUpThePipeOfTheConfiguredManager) {
    TestClient client;
    // The client builds its transport with the manager's name and no pipe name.
    EXPECT_EQ(std::wstring(GetServiceMgrName()), client.Transport().constructedWith);
    EXPECT_FALSE(client.Transport().constructedWithPipe);
}

TEST(ServiceMgrClient, CreateProcessAsAdminSendsTheCommandLineEscaped) {
    TestClient client;
    client.Transport().answerText = Answer(R"("1234")");
    unsigned long processId = 0;

    // The answer's "1234" is a JSON string, and it is read into the unsigned long as a number.
    ASSERT_EQ(0, client.CreateProcessAsAdmin(L"C:\\t\\x.exe", &processId));

    EXPECT_EQ(L"/ZelServiceMgr/CreateProcessAsAdmin", client.Transport().sentPath);
    // JSON escaping doubles the backslashes, and param_count travels as the string "1".
    EXPECT_EQ(R"({"root":{"request":{"param_1":"C:\\t\\x.exe","param_count":"1"}}})", client.Transport().sentJson);
    EXPECT_EQ(1234u, processId);
}

// Every slot: its wire name and request text.
struct SlotCase {
    const char* method;
    std::function<HRESULT(IZelServiceMgr&)> call;
    const char* request;
};

// A negative InstallTime, one GUID and two components are set; every other field stays empty, so
// its default form shows in kSampleProductJson.
ProductInfo SampleProduct() {
    ProductInfo product;
    product.ProductID = L"P";
    product.InstallTime = -5;
    product.ChildProductID = {GUID{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}};
    product.ComponentArray = {L"c1", L"c2"};
    return product;
}

// Members appear in sorted name order, unset strings as "" and the empty list as [], and the GUID
// is written upper-case with hyphens. The comparison is on exact text, so the writer's order and
// format must match.
const char kSampleProductJson[] =
    R"({"ChildProductID":["01234567-89AB-CDEF-0123-456789ABCDEF"],"ComponentArray":["c1","c2"],)"
    R"("InstallTime":"-5","ParentProductID":"","PluginPath":"","ProductID":"P","ProductPath":"",)"
    R"("RecommendProductID":"","ServiceProviderArray":[],"WebPath":""})";

std::string PackOf(const std::string& param1) {
    return R"({"root":{"request":{"param_1":)" + param1 + R"(,"param_count":"1"}}})";
}

TEST(ServiceMgrClient, EverySlotSendsItsMethodNameAndPack) {
    std::wstring text;
    NullResult none;
    int flag = 0;
    unsigned long number = 0;
    ProductInfo product;
    ProductInfoArray products;
    // The packs are built once outside the table, so the c_str pointers stored in it stay valid
    // through the loop.
    const std::string product_pack = PackOf(kSampleProductJson);
    const std::string text_pack = PackOf(R"("t")");
    // NullResult{4} is written as {"NullValue":"4"} and a default one as "0". The value 4000000000
    // exceeds the signed 32-bit range and must go out unsigned. NotifyProductActivity is the only
    // two-parameter case.
    const SlotCase cases[] = {
        {"InstallProduct", [&](IZelServiceMgr& m) { return m.InstallProduct(SampleProduct(), &text); },
         product_pack.c_str()},
        {"ReinstallProduct", [&](IZelServiceMgr& m) { return m.ReinstallProduct(SampleProduct(), &text); },
         product_pack.c_str()},
        {"UninstallProduct", [&](IZelServiceMgr& m) { return m.UninstallProduct(L"t", &none); }, text_pack.c_str()},
        {"IsExistProductDependFramework",
         [&](IZelServiceMgr& m) { return m.IsExistProductDependFramework(NullResult{4}, &flag); },
         R"({"root":{"request":{"param_1":{"NullValue":"4"},"param_count":"1"}}})"},
        {"GetProductInfo", [&](IZelServiceMgr& m) { return m.GetProductInfo(L"t", &product); }, text_pack.c_str()},
        {"GetProductInfoList", [&](IZelServiceMgr& m) { return m.GetProductInfoList(NullResult{}, &products); },
         R"({"root":{"request":{"param_1":{"NullValue":"0"},"param_count":"1"}}})"},
        {"IsProductExist", [&](IZelServiceMgr& m) { return m.IsProductExist(L"t", &flag); }, text_pack.c_str()},
        {"CreateProcessAsClient", [&](IZelServiceMgr& m) { return m.CreateProcessAsClient(L"t", &number); },
         text_pack.c_str()},
        {"CreateProcessAsAdmin", [&](IZelServiceMgr& m) { return m.CreateProcessAsAdmin(L"t", &number); },
         text_pack.c_str()},
        {"CreateProcessAsServer", [&](IZelServiceMgr& m) { return m.CreateProcessAsServer(L"t", &number); },
         text_pack.c_str()},
        {"ZelStartService", [&](IZelServiceMgr& m) { return m.ZelStartService(L"t", &none); }, text_pack.c_str()},
        {"QueryProcessIdExist", [&](IZelServiceMgr& m) { return m.QueryProcessIdExist(4000000000ul, &flag); },
         R"({"root":{"request":{"param_1":"4000000000","param_count":"1"}}})"},
        {"NotifyProductActivity", [&](IZelServiceMgr& m) { return m.NotifyProductActivity(7, L"p", &none); },
         R"({"root":{"request":{"param_1":"7","param_2":"p","param_count":"2"}}})"},
    };
    for (const SlotCase& slot : cases) {
        TestClient client;
        client.Transport().sendResult = kPipeReadFailed;  // the request is all that matters here

        EXPECT_EQ(kPipeReadFailed, slot.call(client)) << slot.method;

        const std::string method = slot.method;
        // The method name is widened char by char, which works for these ASCII names.
        EXPECT_EQ(L"/ZelServiceMgr/" + std::wstring(method.begin(), method.end()), client.Transport().sentPath);
        EXPECT_EQ(slot.request, client.Transport().sentJson) << slot.method;
    }
}

TEST(ServiceMgrClient, TheAnswersBaseNameDoesNotMatter) {
    TestClient client;
    // The top member is "x" instead of "root", yet the answer still reads, and the result "42"
    // becomes 42.
    client.Transport().answerText = R"({"x":{"error":{"error_code":"0","error_msg":""},"result":"42"}})";
    int exists = 0;

    EXPECT_EQ(0, client.QueryProcessIdExist(7, &exists));
    EXPECT_EQ(42, exists);
}

TEST(ServiceMgrClient, ReadsRecordsAndListsOfRecords) {
    TestClient client;
    // Two copies of the sample record are read, and the second one is checked, so reading past the
    // first entry is covered.
    client.Transport().answerText = Answer(std::string("[") + kSampleProductJson + "," + kSampleProductJson + "]");
    ProductInfoArray products;

    ASSERT_EQ(0, client.GetProductInfoList(NullResult{}, &products));
    ASSERT_EQ(2u, products.size());
    EXPECT_EQ(L"P", products[1].ProductID);
    EXPECT_EQ(-5, products[1].InstallTime);
    EXPECT_EQ(SampleProduct().ChildProductID[0], products[1].ChildProductID[0]);
    EXPECT_EQ(SampleProduct().ComponentArray, products[1].ComponentArray);

    // An empty list leaves products empty even though it held two entries, so reading replaces the
    // list rather than appending to it.
    client.Transport().answerText = Answer("[]");
    ASSERT_EQ(0, client.GetProductInfoList(NullResult{}, &products));
    EXPECT_TRUE(products.empty());
}

struct AnswerCase {
    const char* name;
    std::string answer;
    HRESULT expected;
};

TEST(ServiceMgrClient, AnswersThatFail) {
    // A nonzero error_code is returned as the code itself and result is skipped. A missing error,
    // error_msg or result gives kJsonMissingNode, and a numeric code gives kJsonNotString. The
    // value -536084475 is 0xE00C0005 read back as a signed 32-bit value.
    const AnswerCase cases[] = {
        {"manager's code", R"({"root":{"error":{"error_code":"3","error_msg":"no"},"result":"42"}})", 3},
        {"negative code", R"({"root":{"error":{"error_code":"-536084475","error_msg":""}}})",
         static_cast<HRESULT>(0xE00C0005)},
        {"no error", R"({"root":{"result":"42"}})", kJsonMissingNode},
        {"no error_msg", R"({"root":{"error":{"error_code":"0"},"result":"42"}})", kJsonMissingNode},
        {"numeric code", R"({"root":{"error":{"error_code":0,"error_msg":""},"result":"42"}})", kJsonNotString},
        {"no result", R"({"root":{"error":{"error_code":"0","error_msg":""}}})", kJsonMissingNode},
        {"result no number", R"({"root":{"error":{"error_code":"0","error_msg":""},"result":"x"}})",
         kJsonConversionFailed},
        {"not JSON", "{\"root\":", kJsonParseFailed},
        {"no top member", "{}", kJsonNoTopMember},
    };
    for (const AnswerCase& answer : cases) {
        TestClient client;
        client.Transport().answerText = answer.answer;
        // 99 is a marker that must survive when the answer's code fails the call.
        int exists = 99;
        EXPECT_EQ(answer.expected, client.QueryProcessIdExist(7, &exists)) << answer.name;
        if (answer.expected == 3) {
            EXPECT_EQ(99, exists);  // "result" is not read
        }
    }
}

// Unlike the "no result" case for an int, a missing result is accepted when the out value is a
// NullResult.
TEST(ServiceMgrClient, ANullResultNeverFailsToRead) {
    TestClient client;
    client.Transport().answerText = R"({"root":{"error":{"error_code":"0","error_msg":""}}})";
    NullResult none;
    EXPECT_EQ(0, client.NotifyProductActivity(1, L"", &none));
}

TEST(ServiceMgrClient, TransportCodesPassThroughAndANullResultIsRefused) {
    TestClient client;
    client.Transport().sendResult = kPipeNameLookupFailed;
    unsigned long processId = 0;
    EXPECT_EQ(kPipeNameLookupFailed, client.CreateProcessAsAdmin(L"x", &processId));

    // A null out-pointer is refused with E_POINTER before anything is sent, so the count stays at
    // the one earlier send.
    EXPECT_EQ(E_POINTER, client.CreateProcessAsAdmin(L"x", nullptr));
    EXPECT_EQ(1, client.Transport().sends);
}

}  // namespace
}  // namespace zel
