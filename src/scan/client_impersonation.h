// The calling client impersonated on the current thread for the length of a scope: the
// thread reverts to itself when the scope ends, on every path out of it. Without a
// per-request context nothing is impersonated.
#pragma once

#include "ipc/request_dispatch.h"

namespace zel {

class ClientImpersonation {
public:
    explicit ClientImpersonation(RequestContext* client) noexcept : client_(client) {
        if (client_ != nullptr) client_->Impersonate();
    }
    ~ClientImpersonation() {
        if (client_ != nullptr) client_->RevertToSelf();
    }
    ClientImpersonation(const ClientImpersonation&) = delete;
    ClientImpersonation& operator=(const ClientImpersonation&) = delete;

private:
    RequestContext* const client_;
};

}  // namespace zel
