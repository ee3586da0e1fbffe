/*
 * Tests of path text helpers and of how process statuses are counted. The helpers check whether a
 * path's last component has a colon, fold the container notation "\<member>\" into "<member>", and
 * compare case-insensitively. Each case table pairs inputs with expected results, and every
 * failure message names the input.
 */
#include <gtest/gtest.h>

#include "callback/process_result_counts.h"
#include "callback/threat_path_text.h"
#include "service/process_status.h"

namespace zel {
namespace {

// Only the text after the last backslash or slash counts. A name with no separator is false even
// with a colon, as are null, an empty name and a trailing separator. In "c:\\d:x\\f" the colon
// belongs to a folder.
TEST(ThreatPathText, ColonInTheLastComponent) {
    const struct {
        const wchar_t* name;
        bool colon;
    } cases[] = {
        {nullptr, false},         {L"", false},           {L"c:file", false},  // no separator at all
        {L"c:\\dir\\f.txt", false}, {L"c:\\dir\\f.txt:ads", true}, {L"c:/dir/f:s", true},
        {L"c:\\d:x\\f", false},   {L"c:\\dir\\", false},  {L"\\:", true},
    };
    for (const auto& c : cases) EXPECT_EQ(HasColonInLastComponent(c.name), c.colon) << (c.name ? c.name : L"(null)");
}

// A separator goes only where it stands right before '<' or right after '>', e.g. "a\\<b>\\c"
// gives "a<b>c". Both slash kinds count, and an unpaired bracket still loses its neighbouring
// separator.
TEST(ThreatPathText, ContainerNotationMadeReadable) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"a\\<b>\\c", L"a<b>c"},
        {L"", L""},
        {L"c:\\x\\", L"c:\\x\\"},
        {L"c:/a.zip/<m.exe>/n", L"c:/a.zip<m.exe>n"},
        {L"a>b\\c", L"a>b\\c"},
        {L"<a>", L"<a>"},
        {L"\\<", L"<"},
        {L">\\", L">"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeContainerPath(c.in), c.out) << c.in;
}

TEST(ThreatPathText, CaseRules) {
    EXPECT_TRUE(NoCaseEqual(L"C:\\Data\\A.ZIP", L"c:\\data\\a.zip"));
    // less ignores case, so strings that differ only in case are equivalent: neither is less than
    // the other.
    NoCaseLess less;
    EXPECT_FALSE(less(L"ABC", L"abc"));
    EXPECT_FALSE(less(L"abc", L"ABC"));
    EXPECT_TRUE(less(L"abc", L"abd"));
    EXPECT_EQ(AsciiLower(L"C:\\EVIL.exe"), AsciiLower(L"c:\\evil.EXE"));
    EXPECT_NE(AsciiLower(L"\u00c4"), AsciiLower(L"\u00e4"));  // only A to Z fold
    EXPECT_NE(AsciiLower(L"ab"), AsciiLower(L"abc"));
    EXPECT_EQ(AsciiLower(L"C:\\Data\\EVIL.EXE"), L"c:\\data\\evil.exe");
    EXPECT_EQ(AsciiLower(L"\u00c4\u0130Z"), L"\u00c4\u0130z");
}

// Each row lists the counters one status adds, in the order given below. Processed statuses add to
// both processedCount and processed; 6 also adds rebootClean and 7 adds rebootDelete. Rows with {}
// add nothing.
TEST(ProcessResultCounts, WhatEachStatusAdds) {
    // processedCount, processed, undisposed, unsuccessed, rebootClean, rebootDelete
    const struct {
        uint32_t status;
        ProcessResultCounts adds;
    } cases[] = {
        {1, {0, 0, 1, 0, 0, 0}},          {4, {1, 1, 0, 0, 0, 0}},          {5, {1, 1, 0, 0, 0, 0}},
        {8, {1, 1, 0, 0, 0, 0}},          {9, {1, 1, 0, 0, 0, 0}},          {10, {1, 1, 0, 0, 0, 0}},
        {6, {1, 1, 0, 0, 1, 0}},          {7, {1, 1, 0, 0, 0, 1}},          {0x80000001, {0, 0, 0, 1, 0, 0}},
        {0x80000004, {0, 0, 0, 1, 0, 0}}, {0x80000007, {0, 0, 0, 1, 0, 0}}, {0x8000000A, {0, 0, 0, 1, 0, 0}},
        {0x81000001, {0, 0, 0, 1, 0, 0}}, {0, {}},                          {2, {}},
        {3, {}},                          {11, {}},                         {32, {}},
        {33, {}},                         {0x80000002, {}},                 {0x80000003, {}},
        {0x8000000B, {}},
    };
    for (const auto& c : cases) {
        const ProcessResultCounts got = CountsOfStatus(c.status);
        EXPECT_EQ(got.processedCount, c.adds.processedCount) << std::hex << c.status;
        EXPECT_EQ(got.processed, c.adds.processed) << std::hex << c.status;
        EXPECT_EQ(got.undisposed, c.adds.undisposed) << std::hex << c.status;
        EXPECT_EQ(got.unsuccessed, c.adds.unsuccessed) << std::hex << c.status;
        EXPECT_EQ(got.rebootClean, c.adds.rebootClean) << std::hex << c.status;
        EXPECT_EQ(got.rebootDelete, c.adds.rebootDelete) << std::hex << c.status;
    }
}

TEST(ProcessResultCounts, ContainerWideStatuses) {
    // 5 and 6 are container-wide with or without the 0x80000000 bit; no other status listed is.
    for (uint32_t s : {5u, 0x80000005u, 6u, 0x80000006u}) EXPECT_TRUE(IsContainerWideStatus(s)) << s;
    for (uint32_t s : {0u, 1u, 3u, 4u, 7u, 9u, 0x80000004u, 0x80000007u}) EXPECT_FALSE(IsContainerWideStatus(s)) << s;
}

}  // namespace
}  // namespace zel
