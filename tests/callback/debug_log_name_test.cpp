// Names as the debug log writes them: one line, no field of their own, read back exactly.
#include <gtest/gtest.h>

#include <string>

#include "callback/debug_log_name.h"

namespace zel {
namespace {

TEST(DebugLogName, EscapesWhatCouldEndTheLineOrAddAFieldAndNothingElse) {
    const struct {
        const wchar_t* name;
        std::string written;
    } cases[] = {
        {nullptr, ""},
        {L"c:\\data\\a b.txt", "c:\\data\\a b.txt"},
        {L"z:\\t\\a.zip\\<enc\nZelScanServiceControl\t6\tforged>",
         "z:\\t\\a.zip\\<enc%0AZelScanServiceControl%096%09forged>"},
        {L"cr\r.del\x7F.nul-end\x01", "cr%0D.del%7F.nul-end%01"},
        {L"100%.txt", "100%25.txt"},
        {L"c1\x0085.ls\x2028.ps\x2029", "c1%C2%85.ls%E2%80%A8.ps%E2%80%A9"},
        {L"\x00C4\x75C5.\x00A0.\x2027", "\xC3\x84\xE7\x97\x85.\xC2\xA0.\xE2\x80\xA7"},  // kept as UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(DebugLogName(c.name), c.written) << c.written;
}

}  // namespace
}  // namespace zel
