// dov.dll registered with the component runtime and used from a separate program, as the
// service uses it: created by ProgID, scanning a folder, sharing its configuration with
// other processes.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "base/win_handles.h"

namespace zel::test {
namespace {

// Runs the program and answers its exit code and what it printed.
std::pair<DWORD, std::string> RunProgram(std::wstring commandLine) {
    // The security attributes make both pipe ends inheritable, so the child can receive the write
    // end as its standard output and standard error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {~0u, {}};
    UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    // Only the write end should reach the child; the read end is made non-inheritable so that it
    // stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // The command line goes in as a writable buffer, which CreateProcessW may change, so it is
    // taken by value. The TRUE lets the child inherit the pipe's write end. If either pipe or
    // process creation fails, the answer is ~0u with no output.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return {~0u, {}};
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    // This process must close its own copy of the write end. Once the child exits, no writer is
    // left, and ReadFile then fails or reads zero bytes, which ends the loop. If this copy stayed
    // open, the loop would block for ever.
    writer.reset();
    std::string output;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    // The wait is capped at 30 seconds. If the child is still running then, GetExitCodeProcess
    // reports STILL_ACTIVE instead of a real exit code.
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = ~0u;
    GetExitCodeProcess(process.hProcess, &code);
    return {code, output};
}

class RuntimeCreationTest : public EngineTest {};

TEST_F(RuntimeCreationTest, ASeparateProgramScansThroughThePlatformCreatedByProgId) {
    const std::wstring qorcom = BesideTestExecutable(QORCOM_DLL_RELATIVE_PATH);
    const std::wstring dov = BesideTestExecutable(DOV_DLL_RELATIVE_PATH);
    UniqueModule runtime(LoadLibraryW(qorcom.c_str()));
    ASSERT_TRUE(runtime);
    using RegisterServerFn = HRESULT(__stdcall*)(const wchar_t*);
    const auto registerServer =
        reinterpret_cast<RegisterServerFn>(reinterpret_cast<void*>(GetProcAddress(runtime.get(), "QorRegisterServerW")));
    ASSERT_NE(registerServer, nullptr);
    // Registering dov.dll through the runtime's export is what lets the probe create the platform
    // by ProgID.
    ASSERT_EQ(registerServer(dov.c_str()), S_OK);

    tree_.Write(L"scan\\a.txt", "clean");
    tree_.Write(L"scan\\sub\\b.com", dov_test::AntivirusTestString());
    tree_.Write(L"scan\\sub\\c.exe", dov_test::kDeleteOnlyMarker);
    // Written here, read there; written there, read here: one configuration.
    ASSERT_EQ(engine_.Config()->SetValue(L"zel.test.from_test", L"hello", 1), S_OK);

    // The arguments follow the probe's order: runtime DLL, folder, key to read, key to write,
    // value to write. The expected counts are three files and two threats, namely b.com with the
    // test string and c.exe with the delete-only marker; a.txt is clean.
    const std::wstring command = L"\"" + BesideTestExecutable(L"dov_scan_probe.exe") + L"\" \"" + qorcom +
                                 L"\" \"" + tree_.Path(L"scan") + L"\" zel.test.from_test zel.test.from_probe 42";
    const auto [code, output] = RunProgram(command);
    EXPECT_EQ(code, 0u) << output;
    // Only the output's first line is compared, so any later lines the probe prints are ignored.
    EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), "files=3 threats=2 read=hello");

    wchar_t* value = nullptr;
    // The value the probe wrote in its own process is read here, which shows both processes share
    // one configuration.
    ASSERT_EQ(engine_.Config()->GetValue(L"zel.test.from_probe", &value), S_OK);
    EXPECT_STREQ(value, L"42");
    CoTaskMemFree(value);
}

}  // namespace
}  // namespace zel::test
