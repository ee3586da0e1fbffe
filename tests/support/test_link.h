// A symbolic link to a folder, made for a test at a free name and removed with the
// object (what it leads to stays). On Windows it is CreateSymbolicLinkW's (unprivileged
// where the system allows it). Wine's CreateSymbolicLinkW makes nothing, but Wine starts
// Unix programs and reports a Unix symbolic link as a folder with the reparse-point
// attribute: there the system's own ln makes the link, on the paths that
// wine_get_unix_file_name gives. Made() only when the system reports the link as a
// reparse point; Why() says otherwise what was tried.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "support/wine_unix.h"

namespace zel::test {

class TestLink {
public:
    TestLink(const std::wstring& at, const std::wstring& target) : at_(at) {
        if (CreateSymbolicLinkW(at.c_str(), target.c_str(),
                                SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            if (IsReparsePoint()) {
                made_ = Maker::Windows;
                return;
            }
            RemoveDirectoryW(at.c_str());  // something not reported as a link
            why_ = "CreateSymbolicLinkW made no reparse point; ";
        } else {
            why_ = "CreateSymbolicLinkW failed (error " + std::to_string(GetLastError()) + "); ";
        }
        unixAt_ = wine_unix::UnixName(at);
        const std::string unixTarget = wine_unix::UnixName(target);
        if (unixAt_.empty() || unixTarget.empty()) {
            why_ += "no Unix names of the paths (not under Wine)";
            return;
        }
        if (!wine_unix::StartUnix("/bin/ln", "-s -n -- \"" + unixTarget + "\" \"" + unixAt_ + "\"") ||
            !Within30Seconds([this] { return IsReparsePoint(); })) {
            why_ += "Unix ln made no link reported as a reparse point";
            wine_unix::StartUnix("/bin/rm", "-f -- \"" + unixAt_ + "\"");
            return;
        }
        made_ = Maker::Unix;
    }
    ~TestLink() { Remove(); }
    TestLink(const TestLink&) = delete;
    TestLink& operator=(const TestLink&) = delete;

    bool Made() const { return made_ != Maker::None; }
    const std::string& Why() const { return why_; }

    // Removes the link itself, early when a test needs its name back.
    void Remove() {
        if (made_ == Maker::Windows) RemoveDirectoryW(at_.c_str());
        if (made_ == Maker::Unix && wine_unix::StartUnix("/bin/rm", "-f -- \"" + unixAt_ + "\"")) {
            Within30Seconds([this] { return GetFileAttributesW(at_.c_str()) == INVALID_FILE_ATTRIBUTES; });
        }
        made_ = Maker::None;
    }

private:
    enum class Maker { None, Windows, Unix };

    bool IsReparsePoint() const {
        const DWORD attributes = GetFileAttributesW(at_.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }

    template <class Condition>
    static bool Within30Seconds(Condition done) {
        for (int i = 0; i < 3000 && !done(); ++i) Sleep(10);
        return done();
    }

    std::wstring at_;
    std::string unixAt_;
    std::string why_;
    Maker made_ = Maker::None;
};

// A symbolic link to a file, or to nothing, at a free name, removed with the object. On
// Windows it is CreateSymbolicLinkW's; under Wine the host's ln makes it (Wine shows a
// Unix link to a file as that file, and one that leads nowhere not at all), and a mark
// file says when it is there. Made() when it was made.
class TestFileLink {
public:
    TestFileLink(const std::wstring& at, const std::wstring& target, const std::wstring& mark) : at_(at) {
        if (CreateSymbolicLinkW(at.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            const DWORD attributes = GetFileAttributesW(at.c_str());  // Wine's answers success, makes nothing
            windows_ = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (windows_) return;
        }
        unixAt_ = wine_unix::UnixName(at);
        const std::string unixTarget = wine_unix::UnixName(target);
        const std::string unixMark = wine_unix::UnixName(mark);
        if (unixAt_.empty() || unixTarget.empty() || unixMark.empty()) return;
        if (!wine_unix::StartUnix("/bin/sh", "-c \"ln -s -n -- '" + unixTarget + "' '" + unixAt_ + "' && touch '" +
                                                 unixMark + "'\"")) {
            return;
        }
        for (int i = 0; i < 3000 && GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
        made_ = GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    ~TestFileLink() {
        if (windows_) DeleteFileW(at_.c_str());
        if (made_) wine_unix::StartUnix("/bin/rm", "-f -- \"" + unixAt_ + "\"");
    }
    TestFileLink(const TestFileLink&) = delete;
    TestFileLink& operator=(const TestFileLink&) = delete;
    bool Made() const { return windows_ || made_; }

private:
    std::wstring at_;
    std::string unixAt_;
    bool windows_ = false;
    bool made_ = false;
};


}  // namespace zel::test
