/*
 * Checks the text form of GUIDs and the GuidLess ordering. Text is upper-case, zero-padded and
 * without braces, and the stream is left decimal. GuidLess orders by stored bytes, which makes it
 * usable as a std::map comparator.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/guid_less.h"
#include "base/guid_text.h"
#include "module/provider_class.h"

namespace zel {
namespace {

TEST(GuidText, ProviderClsidIsUpperCaseWithoutBraces) {
    EXPECT_EQ(GuidText(kProviderClsid), L"41588ED2-33FF-47E9-9E2A-F73446F64EF7");
}

TEST(GuidText, PadsWithZerosAndLeavesTheStreamDecimal) {
    const GUID g = {0x1, 0x2, 0x3, {0, 0xA, 0, 0, 0, 0, 0, 0xFF}};
    std::wostringstream out;
    WriteGuidText(out, g);
    // 255 prints as "255", which shows the writer put the stream back to decimal after the hex
    // fields.
    out << 255;
    EXPECT_EQ(out.str(), L"00000001-0002-0003-000A-0000000000FF255");
}

TEST(GuidLess, ComparesStoredBytesNotText) {
    const GUID two = {0x00000002, 0, 0, {0}};
    const GUID big = {0x00000100, 0, 0, {0}};
    // 0x100 is stored 00 01 00 00, 2 is stored 02 00 00 00.
    EXPECT_TRUE(GuidLess()(big, two));
    EXPECT_FALSE(GuidLess()(two, big));
    // Because big sorts first, begin() yields 256.
    std::map<GUID, int, GuidLess> m{{two, 2}, {big, 256}};
    EXPECT_EQ(m.begin()->second, 256);
}

}  // namespace
}  // namespace zel
