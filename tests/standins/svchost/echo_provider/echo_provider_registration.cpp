// Built only into a test copy of the library: a second provider class whose one service
// "ZelHostEcho" answers "/ZelHostEcho/Echo" with the request it got, after posting a host
// event and impersonating the request's client, so that the host's whole road (creation,
// start, the base library's dispatcher table, dispatch, events) can be run end to end.
#include <windows.h>

#include <loki/Typelist.h>

#include <string>

#include "base/qor_com_root.h"
#include "host/zel_base_library.h"
#include "ipc/ipc_server.h"
#include "ipc/method_table.h"
#include "ipc/service_provider.h"
#include "module/class_registry.h"
#include "base/qor_com_root.h"
#include "module/service_provider_registry.h"

namespace zel {

struct IZelHostEchoService {
    virtual HRESULT STDMETHODCALLTYPE Echo() = 0;
};

template <>
struct ZelServiceNameOf<IZelHostEchoService> {
    static const wchar_t* Get() { return L"ZelHostEcho"; }
};

}  // namespace zel

namespace {

// Sorts before the scan service provider, so the host starts it first.
constexpr CLSID kEchoProviderClsid = {0x00000200, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB}};

using EchoServer = zel::ZelHttpServerT<Loki::Typelist<zel::IZelHostEchoService, Loki::NullType>>;

class EchoProvider final : public zel::IZelServiceProvider,
                           public EchoServer,
                           public zel::QorComRoot<EchoProvider> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, zel::kIID_IZelServiceProvider)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<zel::IZelServiceProvider*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return RootAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return RootRelease(); }
    HRESULT STDMETHODCALLTYPE Initialize() override { return 0; }
    HRESULT STDMETHODCALLTYPE Uninitialize() override { return 0; }
    HRESULT STDMETHODCALLTYPE Start() override { return EchoServer::Start(); }
    HRESULT STDMETHODCALLTYPE Stop() override { return EchoServer::Stop(); }
    HRESULT STDMETHODCALLTYPE Echo() override { return 0; }
};

HRESULT EchoHandler(zel::IZelRequestDispatch*, const char* request, zel::ResponseSink* sink) {
    const char event[] = "{\"root\":{\"event\":{\"value\":\"7\"}}}\n";
    zel::PostHostEvent(1, 1, event, sizeof(event));
    zel::RequestContext* context = zel::CurrentRequestContext();
    const HRESULT impersonated = context == nullptr ? -1 : context->Impersonate();
    if (impersonated == 0) context->RevertToSelf();
    const std::string answer =
        std::string("echo ") + request + " impersonated " + std::to_string(impersonated) + "\n";
    sink->Respond(answer.c_str(), static_cast<uint32_t>(answer.size()));
    return 0;
}

HRESULT CreateEchoProvider(const IID& iid, void** object) {
    EchoProvider* created = new EchoProvider;
    created->AddRef();
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

struct RegisterEchoProvider {
    RegisterEchoProvider() {
        static const zel::ClassEntry entry{kEchoProviderClsid, &CreateEchoProvider, "ZelHostEchoProvider", 0};
        zel::ClassRegistry::Instance().Register(entry);
        zel::ServiceProviderRegistry::Instance().SetName(kEchoProviderClsid, "ZelHostEchoProvider");
        zel::ZelIPCMethodTable::Instance().SetHandler(L"/ZelHostEcho/Echo", &EchoHandler);
    }
};

const RegisterEchoProvider registerEchoProvider;

}  // namespace
