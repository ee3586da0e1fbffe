// The engine's log, "dov.log" in the data folder: what it did not do although asked, and
// why, for a person to find afterwards. One line an event: local time, the event, the
// file, tab-separated, UTF-8, CR LF; each line one write, so that processes side by side
// do not mix their lines. A line that cannot be written (a full disk) is lost; the
// outcome it explains is reported all the same.
//   backup-failed  a clean asked to keep a copy first could not store it: not cleaned
//   link           the scanned name is a link: nothing was done to it or to its target
//   redirected     an act on the file went by a path that led elsewhere (a folder of it
//                  swapped for a link at that instant): the file is as it was, not done
#pragma once

#include <string>

namespace zel::dov {

void LogEngineEvent(const char* event, const std::wstring& path);

}  // namespace zel::dov
