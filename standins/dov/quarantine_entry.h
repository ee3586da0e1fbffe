// One line of the quarantine's index, "index.txt":
// "<id>\t<original full path>\t<virus name>\t<local time YYYY-MM-DD hh:mm:ss>\t<state>"
// in UTF-8, lines ended by CR LF. The store, its recovery and the restore read and write
// the index only through this type.
#pragma once

#include <string>
#include <vector>

namespace zel::dov {

// The states of a listed item: its bytes are kept, or its original still waits for the
// next restart to be deleted (the file was in use).
inline constexpr char kStoredState[] = "stored";
inline constexpr char kAtRestartState[] = "at-restart";

struct QuarantineEntry {
    std::wstring id;
    std::wstring originalPath;
    std::wstring virusName;
    std::string time;   // local time, "YYYY-MM-DD hh:mm:ss"
    std::string state;  // kStoredState or kAtRestartState

    bool IsStored() const { return state == kStoredState; }
    bool WaitsForRestart() const { return state == kAtRestartState; }
};

// The line of the entry, without its CR LF.
std::string FormatEntry(const QuarantineEntry& entry);
// False for a line not of five tab-separated fields (not one of ours).
bool ParseEntry(const std::string& line, QuarantineEntry* entry);

// The index's lines without their CR LF, in order; empty lines are left out.
std::vector<std::string> IndexLines(const std::string& index);

}  // namespace zel::dov
