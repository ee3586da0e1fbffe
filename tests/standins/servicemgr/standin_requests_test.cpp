// The stand-in manager's side of the protocol, in-process: how a message is split and
// routed, and that every answer is a well-formed document.
#include <gtest/gtest.h>

#include <string>

#include "json/envelope_documents.h"
#include "json/json_archive.h"
#include "base/result_codes.h"
#include "wire/product_binders.h"
#include "service_mgr_requests.h"
#include "standin_service_mgr.h"

namespace zel {
namespace {

// Each test gets a new manager, and the requests object routes messages for the path name
// ZelServiceMgr to it.
class StandInRequests : public testing::Test {
protected:
    StandInServiceMgr manager;
    ServiceMgrRequests requests{L"ZelServiceMgr", manager};

    // The answer's error code (the answer must parse), and its result when it is 0.
    template <class Result>
    HRESULT Ask(const std::string& message, Result* result) {
        // The answer text is parsed by ReadAnswerDocument, which gives the code in the answer's
        // error and, when that is 0, fills result.
        return ReadAnswerDocument(requests.Answer(message).c_str(), result);
    }
};

// Every string and scalar member of a product is required; its lists may be left out.
const char kInstall[] = R"(/ZelServiceMgr/InstallProduct?json={"root":{"request":{"param_1":)"
                        R"({"ProductID":"a?json=b","ParentProductID":"","RecommendProductID":"",)"
                        R"("InstallTime":"9","ProductPath":"","PluginPath":"","WebPath":""},"param_count":"1"}}})";

TEST_F(StandInRequests, MessagesThatNameNoMethodGetAnErrorDocument) {
    struct Case {
        const char* message;
        HRESULT expected;
    };
    // Without "?json=" the answer is E_INVALIDARG; another path prefix or a method name in other
    // letter case is unknown; broken JSON fails to parse; a request without param_1 lacks a node.
    const Case cases[] = {
        {"/ZelServiceMgr/IsProductExist", E_INVALIDARG},
        {"/Other/IsProductExist?json={}", kUnknownRequestPath},
        {"/ZelServiceMgr/NoSuchMethod?json={}", kUnknownRequestPath},
        {"/ZelServiceMgr/isproductexist?json={}", kUnknownRequestPath},
        {"/ZelServiceMgr/IsProductExist?json={", kJsonParseFailed},
        {R"(/ZelServiceMgr/IsProductExist?json={"root":{"request":{"param_count":"1"}}})", kJsonMissingNode},
    };
    for (const Case& c : cases) {
        NullResult none;
        EXPECT_EQ(c.expected, Ask(c.message, &none)) << c.message;
    }
}

TEST_F(StandInRequests, SplitsAtTheFirstSeparatorAndKeepsTheJsonAsItStands) {
    std::wstring id;
    // The ProductID "a?json=b" itself holds the separator; splitting at the first one leaves it
    // inside the JSON and returns the whole ID.
    ASSERT_EQ(0, Ask(kInstall, &id));
    EXPECT_EQ(L"a?json=b", id);

    int exists = 0;
    ASSERT_EQ(0, Ask(R"(/ZelServiceMgr/IsProductExist?json={"root":{"request":{"param_1":"a%3Fjson","param_count":"1"}}})",
                     &exists));
    EXPECT_EQ(0, exists);  // no URL decoding: "a%3Fjson" is another name
}

TEST_F(StandInRequests, ProductsCanBeInstalledListedAndRemoved) {
    std::wstring id;
    ASSERT_EQ(0, Ask(kInstall, &id));
    // Installing the same ProductID twice answers kProductExists.
    EXPECT_EQ(kProductExists, Ask(kInstall, &id));

    ProductInfoArray products;
    ASSERT_EQ(0, Ask(R"(/ZelServiceMgr/GetProductInfoList?json={"root":{"request":{"param_1":{"NullValue":"0"},"param_count":"1"}}})",
                     &products));
    ASSERT_EQ(1u, products.size());
    // InstallTime arrives as the string "9" and is read back as the number 9.
    EXPECT_EQ(9, products[0].InstallTime);

    const std::string uninstall =
        R"(/ZelServiceMgr/UninstallProduct?json={"root":{"request":{"param_1":"a?json=b","param_count":"1"}}})";
    NullResult none;
    EXPECT_EQ(0, Ask(uninstall, &none));
    // Removing the same product twice answers kProductNotFound.
    EXPECT_EQ(kProductNotFound, Ask(uninstall, &none));
}

// The code in the answer's "error" (the answer must be a well-formed document).
HRESULT AnswerCode(const std::string& answer) {
    // A failing load returns its own code; a missing "error" node returns the read's code;
    // otherwise the answer's error_code is returned.
    JsonArchive archive;
    HRESULT hr = archive.Load(answer.c_str());
    CallError error;
    if (hr == 0) hr = archive.ReadAt("error", &error);
    return hr != 0 ? hr : error.error_code;
}

std::string Message(const char* method, const std::string& param1) {
    // Every message also carries a param_2 of "x" while param_count stays "1".
    return std::string("/ZelServiceMgr/") + method + R"(?json={"root":{"request":{"param_1":)" + param1 +
           R"(,"param_2":"x","param_count":"1"}}})";
}

TEST_F(StandInRequests, EveryMethodAnswersAWellFormedDocument) {
    const std::string product =
        R"({"ProductID":"P","ParentProductID":"","RecommendProductID":"","InstallTime":"0","ProductPath":"",)"
        R"("PluginPath":"","WebPath":""})";
    const std::string none = R"({"NullValue":"0"})";
    // The test process's own id, sent as a JSON string, so QueryProcessIdExist finds a living
    // process.
    const std::string self = "\"" + std::to_string(GetCurrentProcessId()) + "\"";
    struct Case {
        const char* method;
        std::string param1;
        bool succeeds;
    };
    // The cases run in order against one manager: reinstalling fails before the install, and
    // GetProductInfo fails after the uninstall.
    const Case cases[] = {
        {"ReinstallProduct", product, false},  // not installed yet
        {"InstallProduct", product, true},
        {"ReinstallProduct", product, true},
        {"IsExistProductDependFramework", none, true},
        {"GetProductInfo", R"("P")", true},
        {"GetProductInfoList", none, true},
        {"IsProductExist", R"("P")", true},
        {"UninstallProduct", R"("P")", true},
        {"GetProductInfo", R"("P")", false},
        {"CreateProcessAsClient", R"("cmd.exe /c exit")", true},
        {"CreateProcessAsAdmin", R"("cmd.exe /c exit")", true},
        {"CreateProcessAsServer", R"("cmd.exe /c exit")", true},
        {"ZelStartService", R"("ZelNoSuchService")", false},
        {"QueryProcessIdExist", self, true},
        {"NotifyProductActivity", R"("7")", true},
    };
    for (const Case& c : cases) {
        const HRESULT code = AnswerCode(requests.Answer(Message(c.method, c.param1)));
        if (c.succeeds) {
            EXPECT_EQ(0, code) << c.method;
        } else {
            EXPECT_LT(code, 0) << c.method;  // an error code of the manager, in a document that reads
        }
    }
}

TEST_F(StandInRequests, ACommandThatCannotStartAnswersTheSystemsCode) {
    unsigned long processId = 0;
    // The JSON escapes give the path C:\no\such.exe; the system's file-not-found error comes back
    // as its HRESULT.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              Ask(R"(/ZelServiceMgr/CreateProcessAsAdmin?json={"root":{"request":{"param_1":"C:\\no\\such.exe","param_count":"1"}}})",
                  &processId));
}

}  // namespace
}  // namespace zel
