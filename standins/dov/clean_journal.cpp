#include "clean_journal.h"

#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <string>
#include <vector>

#include "engine_paths.h"
#include "text.h"

namespace zel::dov {
namespace {

// A note: a first line "w" (its copy being written), then the file and its copy, one line
// each (UTF-8, CR LF).
constexpr char kCopyBeingWritten = 'w';

std::wstring CleansDirectory() {
    std::wstring dir = DataDirectory() + L"\\Cleans";
    EnsureDirectory(dir);
    return dir;
}

std::wstring NewNotePath() {
    GUID id{};
    CoCreateGuid(&id);
    wchar_t text[48];
    swprintf(text, 48, L"%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X.note", id.Data1, id.Data2, id.Data3,
             id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return CleansDirectory() + L"\\" + text;
}

// The holder of a note shares only reading: another process cannot open it for deletion
// while the holder lives.
constexpr DWORD kNoteAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

void DeleteByHandle(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// One note nobody holds: its copy goes. The clean replaces the file in one rename, so an
// original that is missing now was removed by its user, and a copy put at its name would
// bring back what the user took away. A note that cannot be read whole, or a copy that
// cannot be removed yet, is tried again later.
void Settle(const std::wstring& notePath) {
    UniqueFileHandle note(CreateFileW(notePath.c_str(), kNoteAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!note) return;  // its clean is still going on
    std::string text;
    if (!ReadFileContent(notePath, text)) return;
    const size_t pathStart = text.find("\r\n");
    const size_t copyStart = pathStart == std::string::npos ? pathStart : text.find("\r\n", pathStart + 2);
    const size_t copyEnd = copyStart == std::string::npos ? copyStart : text.find("\r\n", copyStart + 2);
    if (copyEnd != std::string::npos) {
        const std::wstring copy = FromUtf8(text.substr(copyStart + 2, copyEnd - copyStart - 2));
        if (!DeleteFileW(copy.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return;
    }
    DeleteByHandle(note.get());
}

}  // namespace

CleanNote::CleanNote(const std::wstring& path, const std::wstring& copy)
    : file_(CreateFileW(NewNotePath().c_str(), kNoteAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {
    if (!file_) return;
    const std::string text = std::string(1, kCopyBeingWritten) + "\r\n" + ToUtf8(path) + "\r\n" + ToUtf8(copy) + "\r\n";
    if (WriteAll(file_.get(), text.data(), text.size()) && FlushFileBuffers(file_.get())) return;
    DeleteByHandle(file_.get());
    file_.reset();
}

CleanNote::~CleanNote() {
    if (file_) DeleteByHandle(file_.get());
}

void SettleInterruptedCleans() {
    const std::wstring dir = CleansDirectory();
    std::vector<std::wstring> notes;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle search(FindFirstFileW((dir + L"\\*.note").c_str(), &found));
    if (!search) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) notes.push_back(dir + L"\\" + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    for (const std::wstring& note : notes) Settle(note);
}

}  // namespace zel::dov
