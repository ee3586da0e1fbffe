// A program run as a child process with its standard streams on pipes: the child inherits
// its own ends only, and this process keeps the other ends (its copies of the child's
// ends are closed once the child runs, so a read meets the end of the stream when the
// child has ended).
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "base/win_handles.h"

namespace zel {

// Where the child's standard error goes.
enum class ChildErrors { kThisProcess, kPipe };

struct ChildProcess {
    UniqueHandle process;  // empty when the program could not be started
    UniqueHandle input;    // write end of the child's standard input
    UniqueHandle output;   // read end of its standard output
    UniqueHandle errors;   // read end of its standard error (kPipe only)
};

inline ChildProcess StartChildProcess(std::wstring commandLine, ChildErrors errors) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    ChildProcess child;
    UniqueHandle inRead, outWrite, errWrite;
    CreatePipe(inRead.put(), child.input.put(), &inherit, 0);
    CreatePipe(child.output.put(), outWrite.put(), &inherit, 0);
    SetHandleInformation(child.input.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child.output.get(), HANDLE_FLAG_INHERIT, 0);
    if (errors == ChildErrors::kPipe) {
        CreatePipe(child.errors.put(), errWrite.put(), &inherit, 0);
        SetHandleInformation(child.errors.get(), HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errors == ChildErrors::kPipe ? errWrite.get() : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        child.process.reset(process.hProcess);
        CloseHandle(process.hThread);
    }
    return child;
}

}  // namespace zel
