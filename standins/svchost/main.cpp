// zelhost: the suite's service host in small, for one plug-in library.
//   zelhost [--dll PATH] [--log FILE] info | register | unregister | call PATH JSON | serve
// `serve` keeps the providers running over many requests: one request a line on standard
// input ("PATH JSON"), each answer as one line on standard output ("error 0x..." when the
// request was not answered), until the end of input; then the providers are stopped and
// uninitialised. Host events are printed as "event ..." lines among the answers.
// It loads zelbase.dll (beside itself) before the plug-in (zelsansp.dll beside itself,
// or PATH), as the suite's host does. Exit code 0 on success; otherwise 1 with a
// one-line message on stderr (2 for a usage error).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/guid_text.h"
#include "base/module_path.h"
#include "ipc/request_dispatch.h"
#include "plugin_modules.h"
#include "running_providers.h"

using zelhost::HostError;

namespace {

struct Options {
    std::wstring pluginPath;
    std::wstring logFile;
    std::vector<std::wstring> command;
};

std::wstring Folder() {
    std::wstring self;
    zel::GetModuleFilePath(nullptr, self);
    return zel::DirectoryOf(self);
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Warn(const std::wstring& line) { std::fprintf(stderr, "zelhost: warning: %s\n", Utf8(line).c_str()); }

std::string Hex(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// Prints each event as one line: "event KIND TARGET TEXT" (TEXT as posted).
void __stdcall PrintEvent(void*, uint32_t kind, uint32_t target, const char* json, uint32_t bytes) {
    std::string text(json, bytes > 0 ? bytes - 1 : 0);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Print("event " + std::to_string(kind) + " " + std::to_string(target) + " " + text + "\n");
}

class PrintingSink : public zel::ResponseSink {
public:
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        Print(std::string(text, bytes));
        return 0;
    }
};

// The client of a command-line request is this process's own user.
class SelfContext : public zel::RequestContext {
public:
    HRESULT STDMETHODCALLTYPE Impersonate() override {
        return ImpersonateSelf(SecurityImpersonation) ? 0 : HRESULT_FROM_WIN32(GetLastError());
    }
    HRESULT STDMETHODCALLTYPE RevertToSelf() override {
        return ::RevertToSelf() ? 0 : HRESULT_FROM_WIN32(GetLastError());
    }
};

int Info(const zelhost::PluginLibrary& plugin) {
    const zelhost::PluginExports& x = plugin.Exports();
    uint32_t classes = 0;
    x.getClassCount(&classes);
    Print("classes " + std::to_string(classes) + "\n");
    std::vector<zel::ClassInfo> info(classes);
    if (classes > 0) x.getClassInfo(info.data(), static_cast<int32_t>(classes));
    for (const zel::ClassInfo& c : info) {
        Print("class " + Utf8(zel::GuidText(c.clsid)) + " " + (c.name != nullptr ? c.name : "") + "\n");
    }
    uint32_t providers = 0;
    x.getSPClsidCount(&providers);
    Print("providers " + std::to_string(providers) + "\n");
    std::vector<GUID> clsids(providers);
    if (providers > 0) x.getSPClsidInfo(clsids.data(), providers);
    for (const GUID& clsid : clsids) Print("provider " + Utf8(zel::GuidText(clsid)) + "\n");
    Print("can-unload-now " + std::to_string(x.canUnloadNow()) + "\n");
    return 0;
}

int Registration(HRESULT(__stdcall* exported)(), const char* what) {
    const HRESULT code = exported();
    Print(std::string(what) + " " + std::to_string(code) + "\n");
    if (code == 0) return 0;
    std::fprintf(stderr, "zelhost: %s failed with Win32 code %ld\n", what, static_cast<long>(code));
    return 1;
}

int Call(const zelhost::BaseLibrary& base, const zelhost::PluginLibrary& plugin, const std::wstring& path,
         const std::wstring& json) {
    base.SetEventReceiver(&PrintEvent, nullptr);
    zelhost::RunningProviders providers(plugin, &Warn);
    HRESULT result = 0;
    {
        const zelhost::BaseLibrary::Delivery delivery(base);
        PrintingSink sink;
        SelfContext context;
        result = base.DispatchRequest(Utf8(path).c_str(), Utf8(json).c_str(), &sink, &context);
    }
    if (result == 0) return 0;
    throw HostError{L"the request was not answered", result};
}

// Prints an answer as one line: the styled answer's line breaks and indentation go (JSON
// text holds no raw line break inside a string).
class LinePrintingSink : public zel::ResponseSink {
public:
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        std::string line;
        line.reserve(bytes + 1);
        bool lineStart = false;
        for (uint32_t i = 0; i < bytes; ++i) {
            const char c = text[i];
            if (c == '\n' || c == '\r') {
                lineStart = true;
            } else if (!(lineStart && (c == ' ' || c == '\t'))) {
                lineStart = false;
                line += c;
            }
        }
        Print(line + "\n");
        return 0;
    }
};

// One line of standard input without its line break, read as bytes (a NUL inside the
// line is kept, so the next line is never merged in); false at the end of input.
bool ReadLine(std::string* line) {
    line->clear();
    bool any = false;
    for (int c = std::getc(stdin); c != EOF; c = std::getc(stdin)) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    while (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

int Serve(const zelhost::BaseLibrary& base, const zelhost::PluginLibrary& plugin) {
    base.SetEventReceiver(&PrintEvent, nullptr);
    zelhost::RunningProviders providers(plugin, &Warn);
    const zelhost::BaseLibrary::Delivery delivery(base);  // ends before the providers do
    LinePrintingSink sink;
    SelfContext context;
    std::string line;
    while (ReadLine(&line)) {
        // The host hands a request on as a C string: its text ends at a NUL. Every line
        // gets its one answer, an empty one too (an error when there is no path).
        line.resize(std::strlen(line.c_str()));
        const size_t blank = line.find(' ');
        const std::string path = line.substr(0, blank);
        const std::string json = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        const HRESULT result = base.DispatchRequest(path.c_str(), json.c_str(), &sink, &context);
        if (result != 0) Print("error " + Hex(result) + "\n");
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zelhost [--dll PATH] [--log FILE] info | register | unregister | call PATH JSON | "
                 "serve\n");
    return 2;
}

int Run(const Options& options) {
    const std::vector<std::wstring>& c = options.command;
    if (c.empty()) return Usage();
    const bool known = (c[0] == L"info" || c[0] == L"register" || c[0] == L"unregister" || c[0] == L"serve")
                           ? c.size() == 1
                       : c[0] == L"call"                                                    ? c.size() == 3
                                                                                            : false;
    if (!known) return Usage();
    const zelhost::BaseLibrary base(Folder() + L"\\zelbase.dll", options.logFile);
    const zelhost::PluginLibrary plugin(options.pluginPath);
    if (c[0] == L"info") return Info(plugin);
    if (c[0] == L"register") return Registration(plugin.Exports().registerProviders, "register");
    if (c[0] == L"unregister") return Registration(plugin.Exports().unregisterProviders, "unregister");
    if (c[0] == L"serve") return Serve(base, plugin);
    return Call(base, plugin, c[1], c[2]);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Answers are printed byte for byte (no CR added before a line feed).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    Options options;
    options.pluginPath = Folder() + L"\\zelsansp.dll";
    options.logFile = Folder() + L"\\zelhost.log";
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        const std::wstring flag = argv[i];
        if (flag == L"--dll") {
            options.pluginPath = argv[i + 1];
        } else if (flag == L"--log") {
            options.logFile = argv[i + 1];
        } else {
            break;
        }
    }
    options.command.assign(argv + i, argv + argc);
    try {
        return Run(options);
    } catch (const HostError& error) {
        std::fprintf(stderr, "zelhost: %s (%s)\n", Utf8(error.message).c_str(), Hex(error.code).c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zelhost: %s\n", error.what());
        return 1;
    }
}
