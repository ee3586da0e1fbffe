// ServiceGate: the provider's door for service calls. It is open while the provider is
// initialised; a call passes only while it is open and is counted until it returns.
// Shutting down closes the door first, so that no call begins any more, and then waits
// until the calls already inside have returned: the session manager is then shut down
// with nobody else using it, and every engine reference can go.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace zel {

class ServiceGate {
public:
    ServiceGate() = default;
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    void Open();
    // No call passes from now on; the calls inside go on until they return.
    void Close();
    // True once no call is inside; false when the time ran out first.
    bool WaitUntilIdle(DWORD milliseconds);
    int CallsInside();

    // One call's passage; false (and counted nowhere) while the gate is closed.
    class Pass {
    public:
        explicit Pass(ServiceGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const noexcept { return gate_ != nullptr; }

    private:
        ServiceGate* gate_;
    };

private:
    bool Enter();
    void Leave();

    std::mutex lock_;
    std::condition_variable idle_;
    bool open_ = false;
    int inside_ = 0;
};

}  // namespace zel
