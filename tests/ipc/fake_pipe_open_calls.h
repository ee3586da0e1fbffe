// A scripted stand-in for the wait and open calls of the pipe transport: answers are
// taken from queues (the last one repeats), every call is counted.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "ipc/pipe_open_calls.h"

namespace zel {

class FakePipeOpenCalls final : public PipeOpenCalls {
public:
    std::deque<DWORD> waitErrors{ERROR_SUCCESS};
    // true: the open gives a (real, closable) handle; false: it fails.
    std::deque<bool> opens{true};

    std::vector<std::wstring> waitedNames;
    std::vector<DWORD> openFlags;
    std::vector<DWORD> pauses;

    DWORD WaitForPipe(const wchar_t* name) override {
        waitedNames.emplace_back(name);
        return Next(waitErrors);
    }
    HANDLE OpenPipe(const wchar_t*, DWORD flagsAndAttributes) override {
        openFlags.push_back(flagsAndAttributes);
        if (!Next(opens)) return INVALID_HANDLE_VALUE;
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void Pause(DWORD milliseconds) override { pauses.push_back(milliseconds); }

private:
    template <class T>
    static T Next(std::deque<T>& queue) {
        const T value = queue.front();
        if (queue.size() > 1) queue.pop_front();
        return value;
    }
};

}  // namespace zel
