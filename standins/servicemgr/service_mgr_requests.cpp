/*
 * Builds a table that maps each method name to a handler. Each handler parses the request pack,
 * calls the manager and writes the answer document. Answer splits a message at the separator,
 * converts the path to UTF-16, strips the "/<serviceName>/" prefix and looks up the rest of the
 * path. Every failure before a handler runs gets an error answer with a null result.
 */
#include "service_mgr_requests.h"

#include "ipc/pipe_frame.h"
#include "json/envelope_documents.h"
#include "json/utf_buffers.h"
#include "wire/product_binders.h"

namespace zel {

namespace {

// Answer document that carries only the code with a NullResult, used wherever no result value
// exists.
std::string ErrorAnswer(HRESULT code) {
    std::string text;
    WriteAnswerDocument(code, NullResult{}, &text);
    return text;
}

}  // namespace

// Each handler keeps its own copy of method. The result is value-initialized, so a failed parse or
// a failed call still writes a defined result next to hr.
template <class Pack, class Result, class Method>
void ServiceMgrRequests::Add(const wchar_t* methodName, Method method) {
    methods_[methodName] = [method](const char* json) {
        Pack pack;
        Result result{};
        // A nonzero parse code skips the call, and the method never runs with a partly read pack.
        HRESULT hr = ReadRequestDocument(json, &pack);
        if (hr == 0) hr = method(pack, &result);
        std::string text;
        // If writing the answer fails, the fallback still carries the method's hr rather than the
        // writing error.
        if (WriteAnswerDocument(hr, result, &text) != 0) return ErrorAnswer(hr);
        return text;
    };
}

ServiceMgrRequests::ServiceMgrRequests(std::wstring serviceName, IZelServiceMgr& manager)
    : serviceName_(std::move(serviceName)), manager_(manager) {
    namespace m = service_mgr_method;
    // The lambdas keep a raw pointer to the manager, so the manager must outlive this object.
    IZelServiceMgr* mgr = &manager_;
    using TextPack = RequestParams<std::wstring>;
    using ProductPack = RequestParams<ProductInfo>;
    using NonePack = RequestParams<NullResult>;

    // The template arguments name the request pack and the result type; each lambda passes param_1
    // on to the manager call of the same name.
    Add<ProductPack, std::wstring>(m::kInstallProduct,
                                   [mgr](const ProductPack& p, std::wstring* r) { return mgr->InstallProduct(p.param_1, r); });
    Add<ProductPack, std::wstring>(m::kReinstallProduct,
                                   [mgr](const ProductPack& p, std::wstring* r) { return mgr->ReinstallProduct(p.param_1, r); });
    Add<TextPack, NullResult>(m::kUninstallProduct,
                              [mgr](const TextPack& p, NullResult* r) { return mgr->UninstallProduct(p.param_1, r); });
    // Methods that take no parameter still parse a pack of NullResult, so a malformed request
    // document is still refused.
    Add<NonePack, int>(m::kIsExistProductDependFramework,
                       [mgr](const NonePack& p, int* r) { return mgr->IsExistProductDependFramework(p.param_1, r); });
    Add<TextPack, ProductInfo>(m::kGetProductInfo,
                               [mgr](const TextPack& p, ProductInfo* r) { return mgr->GetProductInfo(p.param_1, r); });
    Add<NonePack, ProductInfoArray>(m::kGetProductInfoList, [mgr](const NonePack& p, ProductInfoArray* r) {
        return mgr->GetProductInfoList(p.param_1, r);
    });
    Add<TextPack, int>(m::kIsProductExist,
                       [mgr](const TextPack& p, int* r) { return mgr->IsProductExist(p.param_1, r); });
    Add<TextPack, unsigned long>(m::kCreateProcessAsClient, [mgr](const TextPack& p, unsigned long* r) {
        return mgr->CreateProcessAsClient(p.param_1, r);
    });
    Add<TextPack, unsigned long>(m::kCreateProcessAsAdmin, [mgr](const TextPack& p, unsigned long* r) {
        return mgr->CreateProcessAsAdmin(p.param_1, r);
    });
    Add<TextPack, unsigned long>(m::kCreateProcessAsServer, [mgr](const TextPack& p, unsigned long* r) {
        return mgr->CreateProcessAsServer(p.param_1, r);
    });
    Add<TextPack, NullResult>(m::kZelStartService,
                              [mgr](const TextPack& p, NullResult* r) { return mgr->ZelStartService(p.param_1, r); });
    using IdPack = RequestParams<unsigned long>;
    Add<IdPack, int>(m::kQueryProcessIdExist,
                     [mgr](const IdPack& p, int* r) { return mgr->QueryProcessIdExist(p.param_1, r); });
    using NoticePack = RequestParams<unsigned long, std::wstring>;
    // Two-parameter pack: param_1 carries the activity number and param_2 the text.
    Add<NoticePack, NullResult>(m::kNotifyProductActivity, [mgr](const NoticePack& p, NullResult* r) {
        return mgr->NotifyProductActivity(p.param_1, p.param_2, r);
    });
}

std::string ServiceMgrRequests::Answer(const std::string& message) const {
    // Splits at the first separator only, so the JSON text may itself contain the separator
    // characters.
    const std::size_t separator = message.find(kPipeJsonSeparator);
    if (separator == std::string::npos) return ErrorAnswer(kMalformedMessage);
    const std::string path = message.substr(0, separator);
    // sizeof less one is the separator's length without its NUL; for "?json=" that is 6, so
    // "/Mgr/IsProductExist?json={}" leaves json "{}".
    const std::string json = message.substr(separator + sizeof(kPipeJsonSeparator) - 1);

    const Utf8ToUtf16Buffer widePath(path.c_str());
    const std::wstring prefix = L"/" + serviceName_ + L"/";
    const std::wstring requested(widePath.Text());
    // The prefix match is case-sensitive: with service "Mgr", "/Mgr/GetProductInfo" leaves
    // "GetProductInfo" to look up, while "/mgr/GetProductInfo" or a path shorter than the prefix
    // is refused.
    if (requested.compare(0, prefix.size(), prefix) != 0) return ErrorAnswer(kUnknownRequestPath);
    const auto method = methods_.find(requested.substr(prefix.size()));
    if (method == methods_.end()) return ErrorAnswer(kUnknownRequestPath);
    return method->second(json.c_str());
}

}  // namespace zel
