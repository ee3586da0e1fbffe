// What the stand-in service manager does for each method: a product table in memory,
// processes started with this process's own token (a stand-in has no other to give, so
// the three CreateProcessAs* methods start alike), services started through the service
// control manager. Safe for calls from several client threads at once.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "ipc/service_mgr.h"

namespace zel {

constexpr HRESULT kProductNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr HRESULT kProductExists = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);

class StandInServiceMgr final : public IZelServiceMgr {
public:
    // InstallProduct and ReinstallProduct answer the product's ID.
    HRESULT STDMETHODCALLTYPE InstallProduct(const ProductInfo& product, std::wstring* result) override;
    HRESULT STDMETHODCALLTYPE ReinstallProduct(const ProductInfo& product, std::wstring* result) override;
    HRESULT STDMETHODCALLTYPE UninstallProduct(const std::wstring& productId, NullResult* result) override;
    // Always 1: the manager is the framework products depend on.
    HRESULT STDMETHODCALLTYPE IsExistProductDependFramework(const NullResult& none, int* result) override;
    HRESULT STDMETHODCALLTYPE GetProductInfo(const std::wstring& productId, ProductInfo* result) override;
    HRESULT STDMETHODCALLTYPE GetProductInfoList(const NullResult& none, ProductInfoArray* result) override;
    HRESULT STDMETHODCALLTYPE IsProductExist(const std::wstring& productId, int* result) override;
    // The process-starting methods answer the new process's ID.
    HRESULT STDMETHODCALLTYPE CreateProcessAsClient(const std::wstring& commandLine, unsigned long* result) override;
    HRESULT STDMETHODCALLTYPE CreateProcessAsAdmin(const std::wstring& commandLine, unsigned long* result) override;
    HRESULT STDMETHODCALLTYPE CreateProcessAsServer(const std::wstring& commandLine, unsigned long* result) override;
    HRESULT STDMETHODCALLTYPE ZelStartService(const std::wstring& serviceName, NullResult* result) override;
    // 1 while a process of that ID runs, else 0.
    HRESULT STDMETHODCALLTYPE QueryProcessIdExist(const unsigned long& processId, int* result) override;
    HRESULT STDMETHODCALLTYPE NotifyProductActivity(const unsigned long& activity, const std::wstring& text,
                                                    NullResult* result) override;

private:
    HRESULT StoreProduct(const ProductInfo& product, bool replace, std::wstring* result);

    std::mutex lock_;
    std::map<std::wstring, ProductInfo> products_;
};

// Starts a command line as it stands (no shell): 0 with the process ID, or the Win32
// failure as an HRESULT.
HRESULT StartCommandLine(const std::wstring& commandLine, unsigned long* processId);

}  // namespace zel
