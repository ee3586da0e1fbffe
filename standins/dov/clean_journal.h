// A clean replaces the file by a cleaned copy beside it in one rename. Each clean in
// progress has a note in the data folder's "Cleans" folder naming the file and its copy,
// held open by its process until the clean is over: a note nobody holds is what a process
// that died on the way left, and its copy goes (never to the file's name: an original
// missing then was removed by its user).
#pragma once

#include <string>

#include "base/win_handles.h"

namespace zel::dov {

class CleanNote {
public:
    // Writes and holds the note of a clean of path through the copy; Open() says whether
    // it is on disk.
    CleanNote(const std::wstring& path, const std::wstring& copy);
    // The note goes: the clean is over, done or not.
    ~CleanNote();
    CleanNote(const CleanNote&) = delete;
    CleanNote& operator=(const CleanNote&) = delete;

    bool Open() const { return static_cast<bool>(file_); }
    // The clean is over but its copy could not be removed now: the note stays, no longer
    // held, for the next settling to remove the copy.
    void LeaveForSettling() { file_.reset(); }

private:
    UniqueFileHandle file_;
};

// Settles what cleans of dead processes left. Run when the engine starts and before
// each clean.
void SettleInterruptedCleans();

}  // namespace zel::dov
