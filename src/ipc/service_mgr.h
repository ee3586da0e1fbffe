// IZelServiceMgr: the interface the suite's service manager serves over its pipe, and the
// wire name of each method (the last part of the request path "/<service>/<method>").
#pragma once

#include <windows.h>

#include <string>

#include "ipc/product_info.h"
#include "json/envelope_records.h"

namespace zel {

namespace service_mgr_method {
// Each constant is spelled exactly like the IZelServiceMgr method it names and forms the last
// segment of the request path.
constexpr wchar_t kInstallProduct[] = L"InstallProduct";
constexpr wchar_t kReinstallProduct[] = L"ReinstallProduct";
constexpr wchar_t kUninstallProduct[] = L"UninstallProduct";
constexpr wchar_t kIsExistProductDependFramework[] = L"IsExistProductDependFramework";
constexpr wchar_t kGetProductInfo[] = L"GetProductInfo";
constexpr wchar_t kGetProductInfoList[] = L"GetProductInfoList";
constexpr wchar_t kIsProductExist[] = L"IsProductExist";
constexpr wchar_t kCreateProcessAsClient[] = L"CreateProcessAsClient";
constexpr wchar_t kCreateProcessAsAdmin[] = L"CreateProcessAsAdmin";
constexpr wchar_t kCreateProcessAsServer[] = L"CreateProcessAsServer";
constexpr wchar_t kZelStartService[] = L"ZelStartService";
constexpr wchar_t kQueryProcessIdExist[] = L"QueryProcessIdExist";
constexpr wchar_t kNotifyProductActivity[] = L"NotifyProductActivity";
}  // namespace service_mgr_method

// Each method answers 0 with *result written, or a failure code (then *result must not
// be used). Objects are used by value: no virtual destructor.
class IZelServiceMgr {
public:
    // InstallProduct and ReinstallProduct share one shape: a ProductInfo goes in and a wide string
    // comes out.
    virtual HRESULT STDMETHODCALLTYPE InstallProduct(const ProductInfo& product, std::wstring* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReinstallProduct(const ProductInfo& product, std::wstring* result) = 0;
    // A NullResult result holds nothing to use, so success is told by the returned code alone.
    virtual HRESULT STDMETHODCALLTYPE UninstallProduct(const std::wstring& productId, NullResult* result) = 0;
    // Methods with no real argument still take a NullResult, so their request uses the
    // one-parameter pack with param_count 1.
    virtual HRESULT STDMETHODCALLTYPE IsExistProductDependFramework(const NullResult& none, int* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProductInfo(const std::wstring& productId, ProductInfo* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProductInfoList(const NullResult& none, ProductInfoArray* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsProductExist(const std::wstring& productId, int* result) = 0;
    // The three CreateProcessAs methods share one shape: a wide command line goes in, and an
    // unsigned long comes out, which the archive writes and reads with its unsigned long
    // converters.
    virtual HRESULT STDMETHODCALLTYPE CreateProcessAsClient(const std::wstring& commandLine,
                                                            unsigned long* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateProcessAsAdmin(const std::wstring& commandLine,
                                                           unsigned long* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateProcessAsServer(const std::wstring& commandLine,
                                                            unsigned long* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ZelStartService(const std::wstring& serviceName, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryProcessIdExist(const unsigned long& processId, int* result) = 0;
    // This is the only method here with two arguments, so its request fills both param_1 and
    // param_2 of the two-parameter pack, with param_count 2.
    virtual HRESULT STDMETHODCALLTYPE NotifyProductActivity(const unsigned long& activity,
                                                            const std::wstring& text, NullResult* result) = 0;

protected:
    // Protected, so an IZelServiceMgr pointer cannot be used to delete the object.
    ~IZelServiceMgr() = default;
};

}  // namespace zel
