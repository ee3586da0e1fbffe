// qrecycle.exe: the stand-in of the suite's restore tool. Puts quarantined files back
// where they came from, only into real folders: a link in the place is refused ("link").
//   qrecycle.exe -restorelist LISTFILE
// The list names one original path a line, in the ANSI code page, lines separated by
// CR LF; the tool deletes it once read. Items come from the stand-in engine's quarantine
// (DOV_DATA_DIR, else "DovData" beside this program). Every outcome is appended to
// "qrecycle.log" beside this program, one line each: local time, outcome, path; a
// "done" line ends each run.
// Exit code: 0 when every listed file was restored, 1 when some was not, 2 for a bad
// command line.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "engine_paths.h"
#include "quarantine_store.h"
#include "text.h"

namespace {

using zel::dov::RestoreOutcome;

const char* OutcomeText(RestoreOutcome outcome) {
    switch (outcome) {
        case RestoreOutcome::Restored: return "restored";
        case RestoreOutcome::NotInQuarantine: return "not-in-quarantine";
        case RestoreOutcome::PlaceTaken: return "place-taken";
        case RestoreOutcome::LinkInPath: return "link";
        case RestoreOutcome::Failed: break;
    }
    return "failed";
}

class RunLog {
public:
    RunLog() {
        std::wstring self;
        if (zel::GetModuleFilePath(nullptr, self) != 0) return;
        file_.reset(CreateFileW((zel::DirectoryOf(self) + L"\\qrecycle.log").c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    }
    // One line with one write, so that runs side by side do not mix their lines.
    void Line(const char* outcome, const std::wstring& subject) {
        const std::string line = zel::dov::LocalTimeText() + "\t" + outcome + "\t" + zel::dov::ToUtf8(subject) + "\r\n";
        DWORD written = 0;
        if (file_) WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

private:
    zel::UniqueFileHandle file_;
};

// The list's entries; false when the file cannot be read. Empty entries are skipped.
bool ReadList(const std::wstring& path, std::vector<std::wstring>* names) {
    std::string bytes;
    if (!zel::dov::ReadFileContent(path, bytes)) return false;
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        const std::string entry = bytes.substr(start, end - start);
        if (!entry.empty()) {
            const int length = static_cast<int>(entry.size());
            const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, entry.data(), length, nullptr, 0);
            std::wstring name(static_cast<size_t>(size > 0 ? size : 0), L'\0');
            if (size > 0) MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, entry.data(), length, &name[0], size);
            names->push_back(name);
        }
        start = end + 2;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wstring(argv[1]) != L"-restorelist") {
        std::fwprintf(stderr, L"usage: qrecycle.exe -restorelist LISTFILE\n");
        return 2;
    }
    const std::wstring listPath = argv[2];
    RunLog log;
    std::vector<std::wstring> names;
    const bool read = ReadList(listPath, &names);
    DeleteFileW(listPath.c_str());
    if (!read) {
        log.Line("unreadable-list", listPath);
        log.Line("done", listPath);
        return 1;
    }
    bool everyOne = true;
    for (const std::wstring& name : names) {
        const RestoreOutcome outcome =
            name.empty() ? RestoreOutcome::Failed : zel::dov::RestoreFromQuarantine(name);
        everyOne = everyOne && outcome == RestoreOutcome::Restored;
        log.Line(OutcomeText(outcome), name);
    }
    log.Line("done", listPath);
    return everyOne ? 0 : 1;
}
