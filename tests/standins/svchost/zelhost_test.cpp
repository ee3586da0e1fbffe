// zelhost.exe run as a child process: what it prints and its exit code, on the shipped
// library and on a test copy with an echo provider (the whole road of a request).
#include <gtest/gtest.h>

#include <string>

#include "base/win_handles.h"
#include "support/child_process.h"
#include "support/runtime_dll.h"

namespace zel {
namespace {

struct Outcome {
    // Stays 0xFFFFFFFF when the child could not be started, because RunZelhost then returns before
    // it waits for an exit code.
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Reads one pipe to its end on a thread of its own, so neither pipe can fill up.
class PipeReader {
public:
    explicit PipeReader(HANDLE pipe) : pipe_(pipe) {
        // The thread starts reading at once; Finish waits for it to end, and text_ holds all the
        // pipe's bytes only after that.
        thread_.reset(CreateThread(nullptr, 0, &Run, this, 0, nullptr));
    }
    std::string Finish() {
        WaitForSingleObject(thread_.get(), INFINITE);
        return text_;
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto* reader = static_cast<PipeReader*>(self);
        char buffer[4096];
        DWORD read = 0;
        // The loop ends when ReadFile fails, as it does once every write end of the pipe is
        // closed, or when a read returns zero bytes.
        while (ReadFile(reader->pipe_, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
            reader->text_.append(buffer, read);
        }
        return 0;
    }
    HANDLE pipe_;
    std::string text_;
    UniqueHandle thread_;
};

// Runs zelhost with the arguments and the input as its whole standard input.
Outcome RunZelhost(const std::wstring& arguments, const std::string& input = std::string()) {
    ChildProcess child = StartChildProcess(
        L"\"" + BesideTestExecutable(ZEL_ZELHOST_RELATIVE_PATH) + L"\" " + arguments, ChildErrors::kPipe);
    Outcome outcome;
    if (!child.process) return outcome;
    // Both readers run before any input is written, so a child that writes much while the input is
    // still going in cannot block on a full pipe.
    PipeReader out(child.output.get()), err(child.errors.get());
    DWORD written = 0;
    if (!input.empty()) WriteFile(child.input.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // Closing the write end lets the child meet the end of its standard input; serve reads lines
    // until then.
    child.input.reset();
    WaitForSingleObject(child.process.get(), INFINITE);
    GetExitCodeProcess(child.process.get(), &outcome.exitCode);
    // Finish comes after the exit, so the text is whole and the readers kept draining while the
    // child ran.
    outcome.out = out.Finish();
    outcome.err = err.Finish();
    return outcome;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

const std::wstring kEchoDll = BesideTestExecutable(ZEL_ECHO_DLL_RELATIVE_PATH);

TEST(ZelhostTest, InfoListsTheClassesProvidersAndTheUnloadAnswer) {
    const Outcome o = RunZelhost(L"info");
    EXPECT_EQ(o.exitCode, 0u) << o.err;
    EXPECT_EQ(o.out,
              "classes 1\n"
              "class 41588ED2-33FF-47E9-9E2A-F73446F64EF7 ZelScanServiceProvider\n"
              "providers 1\n"
              "provider 41588ED2-33FF-47E9-9E2A-F73446F64EF7\n"
              "can-unload-now 0\n");
}

TEST(ZelhostTest, CallCarriesTheRequestToTheRegisteredDispatcherAndPrintsEventsAndTheAnswer) {
    // The argument reaches the child's command line as "{\"x\":\"1\"}", which it reads as
    // {"x":"1"}. The event line comes first because the echo handler posts its event before it
    // answers.
    const Outcome o = RunZelhost(L"--dll " + Quoted(kEchoDll) + L" call /ZelHostEcho/Echo \"{\\\"x\\\":\\\"1\\\"}\"");
    EXPECT_EQ(o.exitCode, 0u) << o.err;
    EXPECT_EQ(o.out,
              "event 1 1 {\"root\":{\"event\":{\"value\":\"7\"}}}\n"
              "echo {\"x\":\"1\"} impersonated 0\n");
}

// Serve reads its lines as bytes: a NUL ends the request's text as a C string does, and
// every line still gets exactly one answer, in step with its request: an empty one too.
TEST(ZelhostTest, ServeAnswersEveryLineOnceAlsoWhenALineIsEmptyOrHoldsANul) {
    const std::string event = "event 1 1 {\"root\":{\"event\":{\"value\":\"7\"}}}\n";
    struct Case {
        const char* what;
        std::string input;
        std::string out;
    } cases[] = {
        {"a NUL inside the JSON", std::string("/ZelHostEcho/Echo {\"a\":\"1\"}\n/ZelHostEcho/Echo {\"b\0c\":\"2\"}\n", 58) +
                                      "/ZelHostEcho/Echo {\"c\":\"3\"}\r\n",
         event + "echo {\"a\":\"1\"} impersonated 0\n" + event + "echo {\"b impersonated 0\n" + event +
             "echo {\"c\":\"3\"} impersonated 0\n"},
        {"a NUL inside the path", std::string("/ZelHost\0Echo/Echo {}\n/ZelHostEcho/Echo {}\n", 43),
         "error 0x80070424\n" + event + "echo {} impersonated 0\n"},
        {"a NUL first", std::string("\0/ZelHostEcho/Echo {}\n/ZelHostEcho/Echo {}\n", 43),
         "error 0x80070424\n" + event + "echo {} impersonated 0\n"},
        {"an empty line", "\n/ZelHostEcho/Echo {}\n", "error 0x80070424\n" + event + "echo {} impersonated 0\n"},
        {"a line of a CR alone", "\r\n/ZelHostEcho/Echo {}\n\n",
         "error 0x80070424\n" + event + "echo {} impersonated 0\nerror 0x80070424\n"},
    };
    // Each case runs in a child process of its own, so one case's input cannot reach another case.
    for (const Case& c : cases) {
        const Outcome o = RunZelhost(L"--dll " + Quoted(kEchoDll) + L" serve", c.input);
        EXPECT_EQ(o.exitCode, 0u) << c.what << ": " << o.err;
        EXPECT_EQ(o.out, c.out) << c.what;
    }
}

TEST(ZelhostTest, FailuresExitNonZeroWithOneLine) {
    struct Case {
        std::wstring arguments;
        DWORD exitCode;
        const char* message;
    } cases[] = {
        {L"--dll " + Quoted(kEchoDll) + L" call /ZelHostEcho/echo {}", 1, "(0xE0050008)"},
        {L"--dll " + Quoted(kEchoDll) + L" call /NoSuchService/Echo {}", 1, "(0x80070424)"},
        {L"--dll C:\\nowhere\\zelsansp.dll info", 1, "cannot load C:\\nowhere\\zelsansp.dll"},
        {L"call /only-a-path", 2, "usage: zelhost"},
        {L"", 2, "usage: zelhost"},
    };
    for (const Case& c : cases) {
        const Outcome o = RunZelhost(c.arguments);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // The single message line ends with a newline.
        EXPECT_EQ(o.err.back(), '\n');
    }
}

// The steps depend on their order: the second unregister finds nothing left, prints Win32 code 2
// and exits with 1.
TEST(ZelhostRegistrationTest, RegisterAndUnregisterPrintTheWin32Code) {
    Outcome o = RunZelhost(L"register");
    EXPECT_EQ(o.exitCode, 0u) << o.err;
    EXPECT_EQ(o.out, "register 0\n");
    o = RunZelhost(L"unregister");
    EXPECT_EQ(o.exitCode, 0u) << o.err;
    EXPECT_EQ(o.out, "unregister 0\n");
    o = RunZelhost(L"unregister");
    EXPECT_EQ(o.exitCode, 1u);
    EXPECT_EQ(o.out, "unregister 2\n");
    EXPECT_EQ(o.err, "zelhost: unregister failed with Win32 code 2\n");
}

}  // namespace
}  // namespace zel
