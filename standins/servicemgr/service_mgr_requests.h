// The manager's side of the pipe protocol: a message "<path>?json=<JSON text>" is split at
// the first "?json=" (the JSON text is taken as it stands, with no URL decoding), the
// path "/<service>/<method>" picks the method, the request pack is read from
// {"<any>":{"request":{...}}} and the answer is the styled document
// {"root":{"error":{...},"result":...}}. Every message gets a well-formed answer.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "base/result_codes.h"
#include "ipc/service_mgr.h"

namespace zel {

class ServiceMgrRequests {
public:
    ServiceMgrRequests(std::wstring serviceName, IZelServiceMgr& manager);

    std::string Answer(const std::string& message) const;

private:
    using MethodHandler = std::function<std::string(const char* json)>;

    template <class Pack, class Result, class Method>
    void Add(const wchar_t* methodName, Method method);

    std::wstring serviceName_;
    IZelServiceMgr& manager_;
    std::map<std::wstring, MethodHandler> methods_;
};

}  // namespace zel
