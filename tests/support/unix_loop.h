// Under Wine: a Unix program (a python3 script) that runs in a loop beside what a test
// drives, told by files when it is under way and when to stop. It is started with the
// Unix names of the test's paths, then of "<signals>-started", "-stop" and "-done": it
// makes the first once under way, ends once the second exists, and as it ends writes a
// count of what it did into the third (whole, by a rename). Elsewhere it does not start.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "support/engine_kit/test_tree.h"
#include "support/wine_unix.h"

namespace zel::test {

class UnixLoop {
public:
    UnixLoop(const std::wstring& script, const std::vector<std::wstring>& paths, const std::wstring& signals)
        : started_(signals + L"-started"), stop_(signals + L"-stop"), done_(signals + L"-done") {
        std::string arguments = "\"" + wine_unix::UnixName(script) + "\"";
        for (const std::wstring& path : paths) arguments += " \"" + wine_unix::UnixName(path) + "\"";
        for (const std::wstring* signal : {&started_, &stop_, &done_})
            arguments += " \"" + wine_unix::UnixName(*signal) + "\"";
        running_ = wine_unix::StartUnix("/usr/bin/python3", arguments) && WaitFor(started_);
    }
    ~UnixLoop() { Stop(); }
    UnixLoop(const UnixLoop&) = delete;
    UnixLoop& operator=(const UnixLoop&) = delete;

    bool Running() const { return running_; }
    // The program's count; -1 when it did not end.
    long Stop() {
        if (!running_) return count_;
        running_ = false;
        UniqueFileHandle(CreateFileW(stop_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (WaitFor(done_)) count_ = std::strtol(engine_kit::ReadAll(done_).c_str(), nullptr, 10);
        return count_;
    }

private:
    // Bounds a hang (generous for a loaded machine); the program's pace is not measured.
    static bool WaitFor(const std::wstring& signal) {
        for (int i = 0; i < 6000 && !engine_kit::FileExists(signal); ++i) Sleep(10);
        return engine_kit::FileExists(signal);
    }

    std::wstring started_;
    std::wstring stop_;
    std::wstring done_;
    bool running_ = false;
    long count_ = -1;
};

}  // namespace zel::test
