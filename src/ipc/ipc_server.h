// The server base of a provider: IZelRequestDispatch over the method table, and class
// templates over a Loki type list of service interfaces. Each level of
// ZelIPCServerWrapper<Typelist<Head, Tail>> derives from Head and from the wrapper of
// Tail, and appends Head's service name after Tail's, so the provider's server base is
// laid out as: the Head interfaces in list order, then the IZelRequestDispatch
// sub-object with the name list (names in reverse list order).
//
// A service interface names its service through ZelServiceNameOf<Interface>, which the
// interface's owner specialises:
//   template <> struct ZelServiceNameOf<IZelScanService> {
//       static const wchar_t* Get() { return GetScanServiceName(); }
//   };
#pragma once

#include <windows.h>

#include <loki/Typelist.h>

#include <string>
#include <vector>

#include "ipc/request_dispatch.h"

namespace zel {

template <class Interface>
struct ZelServiceNameOf;

class ZelIPCServer : public IZelRequestDispatch {
public:
    // Routes the request to its handler; the context is in the thread-local slot of the
    // method table while the handler runs. No exception leaves: out of memory answers
    // 0x8007000E, any other failure 0x80004005.
    HRESULT STDMETHODCALLTYPE Dispatch(const char* path, const char* request, ResponseSink* sink,
                                       RequestContext* context) override;

protected:
    ZelIPCServer() = default;
    ~ZelIPCServer() = default;
    ZelIPCServer(const ZelIPCServer&) = delete;
    ZelIPCServer& operator=(const ZelIPCServer&) = delete;

    void AppendServiceName(const wchar_t* name) { serviceNames_.emplace_back(name); }

    // Announces every name with the host base library, first to last. A refusal of the
    // first name is passed over; a refusal of a later name withdraws the earlier ones
    // (last to first) and answers the host's code (0xE0000010 for an unbound entry).
    HRESULT AnnounceServiceNames();
    // Withdraws every name, first to last; answers 0.
    HRESULT WithdrawServiceNames();

private:
    std::vector<std::wstring> serviceNames_;
};

template <class List>
class ZelIPCServerWrapper;

template <>
class ZelIPCServerWrapper<Loki::NullType> : public ZelIPCServer {
protected:
    ZelIPCServerWrapper() = default;
    ~ZelIPCServerWrapper() = default;
};

template <class Head, class Tail>
class ZelIPCServerWrapper<Loki::Typelist<Head, Tail>> : public Head, public ZelIPCServerWrapper<Tail> {
protected:
    ZelIPCServerWrapper() { this->AppendServiceName(ZelServiceNameOf<Head>::Get()); }
    ~ZelIPCServerWrapper() = default;
};

template <class List>
class ZelIPCServerT : public ZelIPCServerWrapper<List> {
protected:
    ZelIPCServerT() = default;
    ~ZelIPCServerT() = default;
};

template <class List>
class ZelHttpServerT : public ZelIPCServerT<List> {
public:
    HRESULT Start() { return this->AnnounceServiceNames(); }
    HRESULT Stop() { return this->WithdrawServiceNames(); }

protected:
    ZelHttpServerT() = default;
    ~ZelHttpServerT() = default;
};

}  // namespace zel
