// The library's client of the service manager: each slot of IZelServiceMgr becomes one
// pipe exchange. The request {"root":{"request":{"param_1":...,"param_count":"1"}}} is
// printed compact without its final line feed and sent under "/<manager>/<method>"; the
// answer's first top-level member, whatever its name, holds "error" and, on success,
// "result".
//
// Make one client per use and destroy it at once: construction reads the pipe's name
// from the registry, destruction closes the connection.
#pragma once

#include <windows.h>

#include <string>

#include "base/boundary_guard.h"
#include "host/zelcomm_config.h"
#include "ipc/method_table.h"
#include "ipc/pipe_client_communication.h"
#include "ipc/service_mgr.h"
#include "json/envelope_documents.h"
#include "wire/product_binders.h"

namespace zel {

template <class Interface, class Communication>
class ZelIPCClientT;

template <class Communication>
class ZelIPCClientT<IZelServiceMgr, Communication> : public IZelServiceMgr {
public:
    ZelIPCClientT() : communication_(GetServiceMgrName(), nullptr) {}
    ZelIPCClientT(const ZelIPCClientT&) = delete;
    ZelIPCClientT& operator=(const ZelIPCClientT&) = delete;

    HRESULT STDMETHODCALLTYPE InstallProduct(const ProductInfo& product, std::wstring* result) override {
        return CallManager(service_mgr_method::kInstallProduct, product, result);
    }
    HRESULT STDMETHODCALLTYPE ReinstallProduct(const ProductInfo& product, std::wstring* result) override {
        return CallManager(service_mgr_method::kReinstallProduct, product, result);
    }
    HRESULT STDMETHODCALLTYPE UninstallProduct(const std::wstring& productId, NullResult* result) override {
        return CallManager(service_mgr_method::kUninstallProduct, productId, result);
    }
    HRESULT STDMETHODCALLTYPE IsExistProductDependFramework(const NullResult& none, int* result) override {
        return CallManager(service_mgr_method::kIsExistProductDependFramework, none, result);
    }
    HRESULT STDMETHODCALLTYPE GetProductInfo(const std::wstring& productId, ProductInfo* result) override {
        return CallManager(service_mgr_method::kGetProductInfo, productId, result);
    }
    HRESULT STDMETHODCALLTYPE GetProductInfoList(const NullResult& none, ProductInfoArray* result) override {
        return CallManager(service_mgr_method::kGetProductInfoList, none, result);
    }
    HRESULT STDMETHODCALLTYPE IsProductExist(const std::wstring& productId, int* result) override {
        return CallManager(service_mgr_method::kIsProductExist, productId, result);
    }
    HRESULT STDMETHODCALLTYPE CreateProcessAsClient(const std::wstring& commandLine, unsigned long* result) override {
        return CallManager(service_mgr_method::kCreateProcessAsClient, commandLine, result);
    }
    HRESULT STDMETHODCALLTYPE CreateProcessAsAdmin(const std::wstring& commandLine, unsigned long* result) override {
        return CallManager(service_mgr_method::kCreateProcessAsAdmin, commandLine, result);
    }
    HRESULT STDMETHODCALLTYPE CreateProcessAsServer(const std::wstring& commandLine, unsigned long* result) override {
        return CallManager(service_mgr_method::kCreateProcessAsServer, commandLine, result);
    }
    HRESULT STDMETHODCALLTYPE ZelStartService(const std::wstring& serviceName, NullResult* result) override {
        return CallManager(service_mgr_method::kZelStartService, serviceName, result);
    }
    HRESULT STDMETHODCALLTYPE QueryProcessIdExist(const unsigned long& processId, int* result) override {
        return CallManager(service_mgr_method::kQueryProcessIdExist, processId, result);
    }
    HRESULT STDMETHODCALLTYPE NotifyProductActivity(const unsigned long& activity, const std::wstring& text,
                                                    NullResult* result) override {
        return GuardBoundary([&] {
            RequestParams<unsigned long, std::wstring> pack;
            pack.param_1 = activity;
            pack.param_2 = text;
            return Call(communication_, GetServiceMgrName(), service_mgr_method::kNotifyProductActivity, pack,
                        result);
        });
    }

    // One call: writes the pack as the request, exchanges it and reads the answer's
    // result. Returns 0, or the first failure: the archive's code, the transport's code
    // or the manager's non-zero "error_code"; kNullPointer for a null result.
    template <class Pack, class Result>
    static HRESULT Call(Communication& communication, const wchar_t* serviceName, const wchar_t* methodName,
                        const Pack& pack, Result* result) {
        if (result == nullptr) return kNullPointer;
        std::string request;
        HRESULT hr = WriteRequestDocument(pack, &request);
        if (hr != 0) return hr;
        std::string answer;
        hr = CallMethod(communication, serviceName, methodName, request, &answer);
        if (hr != 0) return hr;
        return ReadAnswerDocument(answer.c_str(), result);
    }

    // Sends the request text under "/<service>/<method>"; the transport joins path and
    // text with "?json=" as they stand.
    static HRESULT CallMethod(Communication& communication, const wchar_t* serviceName, const wchar_t* methodName,
                              const std::string& request, std::string* answer) {
        const std::wstring path = RequestPath(serviceName, methodName);
        return communication.Send(path.c_str(), request.c_str(), static_cast<DWORD>(request.size()), answer);
    }

    Communication& Transport() noexcept { return communication_; }

private:
    template <class Param, class Result>
    HRESULT CallManager(const wchar_t* methodName, const Param& param, Result* result) {
        return GuardBoundary([&] {
            RequestParams<Param> pack;
            pack.param_1 = param;
            return Call(communication_, GetServiceMgrName(), methodName, pack, result);
        });
    }

    Communication communication_;
};

// The client the program instantiates.
template <class Interface>
class ZelPipeClientT;

template <>
class ZelPipeClientT<IZelServiceMgr> : public ZelIPCClientT<IZelServiceMgr, ZelPipeClientCommunication> {};

}  // namespace zel
