// Rundown: the door of something that calls use while it lives. A call passes only while
// the door is open and is counted until it leaves; closing the door lets no call in any
// more, and the closer then waits until the calls inside have left, after which the thing
// can go. The provider's service gate (open while it is initialised) and each session's
// calls in flight (open until the session's close) are rundowns.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace zel {

class Rundown {
public:
    explicit Rundown(bool open) noexcept : open_(open) {}
    Rundown(const Rundown&) = delete;
    Rundown& operator=(const Rundown&) = delete;

    void Open();
    // No call passes from now on; the calls inside go on until they leave.
    void Close();
    bool IsOpen() const;
    // True (and counted) while the door is open; every true is matched by one Leave.
    [[nodiscard]] bool Enter();
    void Leave();
    // True once no call is inside; false when the time ran out first (INFINITE: never).
    [[nodiscard]] bool WaitUntilIdle(DWORD milliseconds);
    int CallsInside();

    // One call's passage; false (and counted nowhere) while the door is closed.
    class Pass {
    public:
        explicit Pass(Rundown& rundown) : rundown_(rundown.Enter() ? &rundown : nullptr) {}
        ~Pass() {
            if (rundown_ != nullptr) rundown_->Leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const noexcept { return rundown_ != nullptr; }

    private:
        Rundown* const rundown_;
    };

private:
    mutable std::mutex lock_;
    std::condition_variable idle_;
    bool open_;
    int inside_ = 0;
};

}  // namespace zel
