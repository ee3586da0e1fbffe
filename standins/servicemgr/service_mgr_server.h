// The stand-in service manager as one object: its methods, its request routing and its
// pipe server, plus the registry record through which clients find the pipe.
#pragma once

#include <windows.h>

#include <string>

#include "pipe_server.h"
#include "service_mgr_requests.h"
#include "standin_service_mgr.h"

namespace zel {

constexpr wchar_t kDefaultServiceMgrPipe[] = L"ZelServiceMgrPipe";

class ServiceMgrServer {
public:
    // pipeName: without the "\\.\pipe\" prefix. Serves the stand-in's own methods.
    ServiceMgrServer(const std::wstring& serviceName, const std::wstring& pipeName);
    // Serves the methods of another manager (a test's), which must outlive the server.
    ServiceMgrServer(const std::wstring& serviceName, const std::wstring& pipeName, IZelServiceMgr& manager);

    DWORD Start() { return pipe_.Start(); }
    void Stop() { pipe_.Stop(); }

private:
    void Serve(PipeConnection& connection) const;

    StandInServiceMgr ownManager_;
    ServiceMgrRequests requests_;
    PipeServer pipe_;
};

// Writes HKLM\<provider root><serviceName> "Name" = pipeName (REG_SZ). Win32 code.
LONG PublishPipeName(const std::wstring& serviceName, const std::wstring& pipeName);

}  // namespace zel
