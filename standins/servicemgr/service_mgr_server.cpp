/*
 * Joins the request table to a pipe server. Each connection runs a loop that reads a frame,
 * answers it and writes the answer back. PublishPipeName records the pipe name under HKLM, where
 * clients look it up.
 */
#include "service_mgr_server.h"

#include "base/win_handles.h"
#include "host/zelcomm_config.h"
#include "ipc/pipe_client_communication.h"

namespace zel {

// ownManager_ is declared before requests_, so it is already constructed when this delegation
// hands a reference to it on.
ServiceMgrServer::ServiceMgrServer(const std::wstring& serviceName, const std::wstring& pipeName)
    : ServiceMgrServer(serviceName, pipeName, ownManager_) {}

ServiceMgrServer::ServiceMgrServer(const std::wstring& serviceName, const std::wstring& pipeName,
                                   IZelServiceMgr& manager)
    : requests_(serviceName, manager),
      pipe_(kPipeNamePrefix + pipeName, [this](PipeConnection& connection) { Serve(connection); }) {}

void ServiceMgrServer::Serve(PipeConnection& connection) const {
    std::string message;
    // Requests are answered strictly in order, one frame back for each frame read, until either
    // side fails or the server stops.
    while (connection.ReadFrame(&message)) {
        if (!connection.WriteFrame(requests_.Answer(message))) return;
    }
}

LONG PublishPipeName(const std::wstring& serviceName, const std::wstring& pipeName) {
    const std::wstring keyPath = SPRootPath() + serviceName;
    UniqueHKey key;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The byte count includes the terminating NUL that REG_SZ expects: "Pipe" is 5 wide
    // characters, so 10 bytes.
    const DWORD bytes = static_cast<DWORD>((pipeName.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), kPipeNameValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(pipeName.c_str()),
                          bytes);
}

}  // namespace zel
