// Numbers read from stored texts: the field's range is checked, never wrapped.
#include <gtest/gtest.h>

#include <optional>

#include "scan/decimal_text.h"

namespace zel {
namespace {

// One row per input text: each optional is the value that reader must produce, nullopt meaning it
// must refuse; one is what ReadsAsOne answers and clamped is ClampedDecimalInt32's result.
struct Row {
    const wchar_t* text;
    std::optional<uint32_t> u32;
    std::optional<int32_t> i32;
    std::optional<uint64_t> u64;
    std::optional<int64_t> i64;
    bool one;
    int32_t clamped;
};

constexpr auto none = std::nullopt;
// Leading whitespace and a plus sign are skipped and reading stops at the first non-digit, so
// "\t1x" is 1. Each bound is tried at its last value and one past it, so 4294967296 fails u32 but
// fits u64 and i64. The clamp saturates, so "99...9" gives 2147483647 and a text with no digits
// gives 0. The int32 minimum is written as -2147483647 - 1 so the literal stays an int.
const Row kRows[] = {
    {L"", none, none, none, none, false, 0},
    {L"abc", none, none, none, none, false, 0},
    {L"-", none, none, none, none, false, 0},
    {L"1", 1u, 1, 1u, 1, true, 1},
    {L"  +1", 1u, 1, 1u, 1, true, 1},
    {L"\t1x", 1u, 1, 1u, 1, true, 1},
    {L"01", 1u, 1, 1u, 1, true, 1},
    {L"2", 2u, 2, 2u, 2, false, 2},
    {L"-0", 0u, 0, 0u, 0, false, 0},
    {L"-1", none, -1, none, -1, false, -1},
    {L"4294967295", 4294967295u, none, 4294967295u, 4294967295, false, 2147483647},
    {L"4294967296", none, none, 4294967296u, 4294967296, false, 2147483647},
    {L"4294967297", none, none, 4294967297u, 4294967297, false, 2147483647},
    {L"-2147483648", none, -2147483647 - 1, none, -2147483648LL, false, -2147483647 - 1},
    {L"-2147483649", none, none, none, -2147483649LL, false, -2147483647 - 1},
    {L"18446744073709551615", none, none, 18446744073709551615u, none, false, 2147483647},
    {L"18446744073709551616", none, none, none, none, false, 2147483647},
    {L"-9223372036854775808", none, none, none, INT64_MIN, false, -2147483647 - 1},
    {L"-9223372036854775809", none, none, none, none, false, -2147483647 - 1},
    {L"99999999999999999999999999", none, none, none, none, false, 2147483647},
    {L"\x0661", none, none, none, none, false, 0},  // a digit of another script is not one
};

// The value starts at 77, so a refused read is seen to leave it untouched, while a successful one
// must overwrite it with the expected number.
template <class T, class Reader>
void Expect(Reader read, const wchar_t* text, const std::optional<T>& expected, const char* name) {
    T value = static_cast<T>(77);
    const bool ok = read(text, value);
    EXPECT_EQ(ok, expected.has_value()) << name << " \"" << testing::PrintToString(std::wstring(text)) << "\"";
    EXPECT_EQ(value, expected.value_or(static_cast<T>(77))) << name << " " << testing::PrintToString(std::wstring(text));
}

// Every row goes through all six functions, so one text is checked against every range at once.
TEST(DecimalText, EveryReaderChecksItsRangeAndLeavesTheValueOnFailure) {
    for (const Row& row : kRows) {
        Expect<uint32_t>(&ReadDecimalUInt32, row.text, row.u32, "u32");
        Expect<int32_t>(&ReadDecimalInt32, row.text, row.i32, "i32");
        Expect<uint64_t>(&ReadDecimalUInt64, row.text, row.u64, "u64");
        Expect<int64_t>(&ReadDecimalInt64, row.text, row.i64, "i64");
        EXPECT_EQ(ReadsAsOne(row.text), row.one) << testing::PrintToString(std::wstring(row.text));
        EXPECT_EQ(ClampedDecimalInt32(row.text), row.clamped) << testing::PrintToString(std::wstring(row.text));
    }
}

TEST(DecimalText, TheTextEndsAtItsLengthNotAtANul) {
    // The count of 5 keeps the NUL and "34" in the string. The read must stop at the NUL as at any
    // non-digit and give 12.
    const std::wstring text(L"12\0" L"34", 5);
    uint32_t value = 0;
    ASSERT_TRUE(ReadDecimalUInt32(text, value));
    EXPECT_EQ(value, 12u);
    // The view covers only "12", so the '3' past its length must not be read.
    EXPECT_TRUE(ReadDecimalUInt32(std::wstring_view(L"123", 2), value));
    EXPECT_EQ(value, 12u);
}

}  // namespace
}  // namespace zel
