// Test seam of the engine stand-in: the process ends at a named step of its work, as when
// the host is killed there. DOV_TERMINATE_AT="<step>" or "<step>:<n>" (read once, when
// the first step is reached) ends the process with exit code 9 the n-th time (default the
// first) any thread reaches that step. The steps are listed in public/dov_failures.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace zel::dov {

constexpr UINT kTerminatedExitCode = 9;

class TerminationPlan {
public:
    static TerminationPlan& Instance() {
        static TerminationPlan plan;
        return plan;
    }
    void Reach(const char* step) {
        if (step_.empty() || step_ != step) return;
        if (remaining_.fetch_sub(1) == 1) TerminateProcess(GetCurrentProcess(), kTerminatedExitCode);
    }

private:
    TerminationPlan() {
        char text[128];
        const DWORD length = GetEnvironmentVariableA("DOV_TERMINATE_AT", text, sizeof text);
        if (length == 0 || length >= sizeof text) return;
        step_.assign(text, length);
        const size_t colon = step_.find(':');
        if (colon == std::string::npos) return;
        const long count = std::strtol(step_.c_str() + colon + 1, nullptr, 10);
        remaining_ = count > 0 ? count : 1;
        step_.resize(colon);
    }
    std::string step_;
    std::atomic<long> remaining_{1};
};

inline void TerminationPoint(const char* step) { TerminationPlan::Instance().Reach(step); }

}  // namespace zel::dov
