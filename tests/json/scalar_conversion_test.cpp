/*
 * These tests check the readers and writers that move scalars between Json::Value strings and C++
 * types, the wide-string round trip through UTF-8, the UTF buffer helpers, and the clear and
 * remove-member helpers. Shown wraps each typed reader in one string-filling signature, so a
 * single parameterized table, kReadCases, can drive every reader by name through Readers(). A read
 * case states the expected code, and only when that code is 0 does it also state the printed
 * value. Writers are lambdas that must leave a decimal string whatever kind the target held
 * before.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "base/result_codes.h"
#include "json/json_value_convert.h"
#include "json/utf_buffers.h"

namespace zel {
namespace {

// Runs one reader and shows what it read as text, so that one table holds every reader.
using ShownReader = std::function<HRESULT(const Json::Value&, std::string*)>;

// The read value is printed with operator<<, so bool shows as 1 or 0. After a failed read the
// printed text is the value-initialized T, which the test does not look at.
template <class T>
ShownReader Shown(HRESULT (*read)(const Json::Value&, T*)) {
    return [read](const Json::Value& source, std::string* shown) {
        T value{};
        const HRESULT hr = read(source, &value);
        std::ostringstream out;
        out << value;
        *shown = out.str();
        return hr;
    };
}

// The map is built once, on the first call. Its keys are the names used in ReadCase::reader, and
// at() throws on a name that is not among them.
const std::map<std::string, ShownReader>& Readers() {
    static const std::map<std::string, ShownReader> readers = {
        {"Int", Shown(&JsonValueToInt)},     {"Long", Shown(&JsonValueToLong)},
        {"ULong", Shown(&JsonValueToULong)}, {"UInt", Shown(&JsonValueToUInt)},
        {"Int64", Shown(&JsonValueToInt64)}, {"Bool", Shown(&JsonValueToBool)},
        {"String", Shown(&JsonValueToString)},
    };
    return readers;
}

// One row of the read table. reader names a Readers() key, source may hold any Json kind, and code
// is compared even when it is nonzero.
struct ReadCase {
    const char* reader;
    Json::Value source;
    HRESULT code;
    const char* value;  // checked when code is 0
};

class ScalarRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ScalarRead, ReadsDecimalTextOnlyFromStrings) {
    const ReadCase& c = GetParam();
    std::string shown;
    // The code is checked on every row, but the printed value only when success is expected.
    EXPECT_EQ(Readers().at(c.reader)(c.source, &shown), c.code);
    if (c.code == 0) {
        EXPECT_EQ(shown, c.value);
    }
}

// The Long and ULong rows treat long as 32 bits: 2147483648 overflows Long and 4294967296
// overflows ULong, while Int64 accepts both.
const ReadCase kReadCases[] = {
    // Leading blanks skipped, trailing text ignored, empty or digitless text refused.
    {"Int", "5", 0, "5"},
    {"Int", " 5", 0, "5"},
    {"Int", "\t\n 5", 0, "5"},
    {"Int", "12ab", 0, "12"},
    {"Int", "+7", 0, "7"},
    {"Int", "0x10", 0, "0"},
    {"Int", "", kJsonConversionFailed, ""},
    {"Int", " ", kJsonConversionFailed, ""},
    {"Int", "ab", kJsonConversionFailed, ""},
    {"Int", "-", kJsonConversionFailed, ""},
    {"Int", "2147483647", 0, "2147483647"},
    {"Int", "-2147483648", 0, "-2147483648"},
    {"Int", "2147483648", kJsonConversionFailed, ""},
    {"Int", "-2147483649", kJsonConversionFailed, ""},
    {"Long", "-2147483648", 0, "-2147483648"},
    {"Long", "2147483648", kJsonConversionFailed, ""},
    {"Long", "-536412123", 0, "-536412123"},
    {"ULong", "4294967295", 0, "4294967295"},
    {"ULong", "4294967296", kJsonConversionFailed, ""},
    {"ULong", "2147483649", 0, "2147483649"},
    // As strtoul does (and the peers' runtime), a minus sign wraps an unsigned value.
    {"ULong", "-1", 0, "4294967295"},
    {"UInt", "4294967295", 0, "4294967295"},
    {"UInt", "4294967296", kJsonConversionFailed, ""},
    {"UInt", " 42 43", 0, "42"},
    {"Int64", "-1", 0, "-1"},
    {"Int64", "9223372036854775807", 0, "9223372036854775807"},
    {"Int64", "-9223372036854775808", 0, "-9223372036854775808"},
    {"Int64", "9223372036854775808", kJsonConversionFailed, ""},
    {"Int64", "4294967296", 0, "4294967296"},
    // Flags are the numbers 0 and 1.
    {"Bool", "1", 0, "1"},
    {"Bool", "0", 0, "0"},
    {"Bool", " 1", 0, "1"},
    {"Bool", "1x", 0, "1"},
    {"Bool", "2", kJsonConversionFailed, ""},
    {"Bool", "-1", kJsonConversionFailed, ""},
    {"Bool", "true", kJsonConversionFailed, ""},
    {"Bool", "", kJsonConversionFailed, ""},
    {"String", "", 0, ""},
    {"String", " a b ", 0, " a b "},
    {"String", std::string("ab\0cd", 5), 0, "ab"},  // a NUL ends the text
    // Every kind other than string is refused, for every reader.
    {"Int", 5, kJsonNotString, ""},
    {"Int", 5u, kJsonNotString, ""},
    {"Int", 5.0, kJsonNotString, ""},
    {"Int", true, kJsonNotString, ""},
    {"Int", Json::Value(), kJsonNotString, ""},
    {"Int", Json::Value(Json::arrayValue), kJsonNotString, ""},
    {"Int", Json::Value(Json::objectValue), kJsonNotString, ""},
    {"Long", 5, kJsonNotString, ""},
    {"ULong", 5u, kJsonNotString, ""},
    {"UInt", 5u, kJsonNotString, ""},
    {"Int64", Json::Value(Json::Int64(-1)), kJsonNotString, ""},
    {"Bool", true, kJsonNotString, ""},
    {"Bool", Json::Value(), kJsonNotString, ""},
    {"String", 1, kJsonNotString, ""},
    {"String", Json::Value(), kJsonNotString, ""},
    {"String", Json::Value(Json::objectValue), kJsonNotString, ""},
};

// Each instance is named by its reader and its index in the whole table, so the first row is
// Int_0. Inserting a row renames every row after it.
INSTANTIATE_TEST_SUITE_P(Table, ScalarRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.reader) + "_" +
                                    std::to_string(info.index);
                         });

// Neither text that does not parse nor a non-string source writes to the output, so 77 survives
// both calls.
TEST(ScalarRead, FailureLeavesTheVariableUnchanged) {
    long value = 77;
    EXPECT_EQ(JsonValueToLong(Json::Value("x"), &value), kJsonConversionFailed);
    EXPECT_EQ(JsonValueToLong(Json::Value(1), &value), kJsonNotString);
    EXPECT_EQ(value, 77);
}

struct WriteCase {
    std::function<HRESULT(Json::Value&)> write;
    const char* text;
};

TEST(ScalarWrite, EveryWriterPutsDecimalText) {
    // LONG_MAX printing as 2147483647 and 0xE0070025 printing as -536412123 both rely on a 32-bit
    // long. The signed value is 0xE0070025 - 2^32 = -536412123, which the Long read row accepts
    // back.
    const WriteCase cases[] = {
        {[](Json::Value& v) { return JsonValueFromInt(v, -5); }, "-5"},
        {[](Json::Value& v) { return JsonValueFromInt(v, INT_MIN); }, "-2147483648"},
        {[](Json::Value& v) { return JsonValueFromLong(v, LONG_MAX); }, "2147483647"},
        {[](Json::Value& v) { return JsonValueFromLong(v, static_cast<long>(0xE0070025)); },
         "-536412123"},
        {[](Json::Value& v) { return JsonValueFromULong(v, 4294967295UL); }, "4294967295"},
        {[](Json::Value& v) { return JsonValueFromULong(v, 0x80000001UL); }, "2147483649"},
        {[](Json::Value& v) { return JsonValueFromInt64(v, -1); }, "-1"},
        {[](Json::Value& v) { return JsonValueFromInt64(v, LLONG_MIN); }, "-9223372036854775808"},
        {[](Json::Value& v) { return JsonValueFromBool(v, true); }, "1"},
        {[](Json::Value& v) { return JsonValueFromBool(v, false); }, "0"},
        {[](Json::Value& v) { return JsonValueFromString(v, "a\"b"); }, "a\"b"},
    };
    for (const WriteCase& c : cases) {
        Json::Value target(Json::objectValue);  // replaced whatever its kind
        ASSERT_EQ(c.write(target), 0) << c.text;
        ASSERT_TRUE(target.isString()) << c.text;
        EXPECT_EQ(target.asString(), c.text);
    }
}

// The lengths sit on either side of 128 UTF-16 units and 128 UTF-8 bytes, the inline-buffer limit
// named in the comments below, along with empty, non-BMP and long texts.
TEST(WideStrings, TravelAsUtf8AndReadBackUnchanged) {
    const std::wstring texts[] = {
        L"",
        L"plain",
        L"caf\u00E9 \u4E2D\u6587",
        L"\U0001F600 and \U00010348",  // outside the basic plane
        std::wstring(127, L'a'),
        std::wstring(128, L'a'),        // 129 units with the terminator: heap buffer
        std::wstring(43, L'\u4E2D'),    // 129 bytes of UTF-8
        std::wstring(5000, L'\u00E9'),
    };
    for (const std::wstring& text : texts) {
        Json::Value value;
        ASSERT_EQ(JsonValueFromWString(value, text), 0);
        std::wstring back;
        ASSERT_EQ(JsonValueToWString(value, &back), 0);
        EXPECT_EQ(back, text) << text.size();
    }
}

TEST(WideStrings, OutsideTheBasicPlaneIsAFourByteSequence) {
    Json::Value value;
    ASSERT_EQ(JsonValueFromWString(value, L"\U0001F600"), 0);
    // In UTF-16, U+1F600 is a surrogate pair. It must come out as this single four-byte UTF-8
    // sequence, not as the two halves encoded one by one.
    EXPECT_EQ(value.asString(), "\xF0\x9F\x98\x80");
}

TEST(WideStrings, ANulInsideTheTextEndsIt) {
    std::wstring back;
    // The std::string holds five bytes, but the wide conversion stops at the NUL, as the String
    // reader row does.
    ASSERT_EQ(JsonValueToWString(Json::Value(std::string("ab\0cd", 5)), &back), 0);
    EXPECT_EQ(back, L"ab");
    EXPECT_EQ(JsonValueToWString(Json::Value(3), &back), kJsonNotString);
}

// A null pointer goes in, and a null pointer comes out rather than an empty string.
TEST(UtfBuffers, NullInputGivesNullText) {
    EXPECT_EQ(Utf16ToUtf8Buffer(nullptr).Text(), nullptr);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr).Text(), nullptr);
}

TEST(UtfBuffers, LengthCountsTheTerminatorOnEitherSideOfTheInlineLimit) {
    // For n copies of é, UTF-8 needs 2n bytes plus the NUL, and UTF-16 needs n units plus the NUL.
    // For example, 128 gives 257 and 129, and 0 gives 1 and 1.
    for (std::size_t units : {0u, 127u, 128u, 129u, 1000u}) {
        const std::wstring wide(units, L'\u00E9');  // two UTF-8 bytes each
        const Utf16ToUtf8Buffer utf8(wide.c_str());
        EXPECT_EQ(utf8.Length(), 2 * units + 1);
        // Converting the UTF-8 result back turns the pair into a round trip through both
        // directions.
        const Utf8ToUtf16Buffer utf16(utf8.Text());
        EXPECT_EQ(utf16.Length(), units + 1);
        EXPECT_EQ(std::wstring(utf16.Text()), wide);
    }
}

TEST(ValueFunctions, ClearAndRemoveMemberOnEveryKind) {
    // Both helpers report a null pointer as kJsonNoValue.
    EXPECT_EQ(JsonValueClear(nullptr), kJsonNoValue);
    EXPECT_EQ(JsonValueRemoveMember(nullptr, "a"), kJsonNoValue);

    Json::Value array(Json::arrayValue);
    array.append("x");
    ASSERT_EQ(JsonValueClear(&array), 0);
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.size(), 0u);
    // Clearing a null value makes it an empty array, the same result as clearing an array.
    Json::Value null;
    ASSERT_EQ(JsonValueClear(&null), 0);
    EXPECT_TRUE(null.isArray());
    // An object, unlike an array or null, is left null by clearing.
    Json::Value object(Json::objectValue);
    object["a"] = "1";
    ASSERT_EQ(JsonValueClear(&object), 0);
    EXPECT_TRUE(object.isNull());

    Json::Value holder(Json::objectValue);
    holder["a"] = "1";
    holder["b"] = "2";
    ASSERT_EQ(JsonValueRemoveMember(&holder, "a"), 0);
    // Removing a member that is absent still succeeds and changes nothing.
    ASSERT_EQ(JsonValueRemoveMember(&holder, "absent"), 0);
    EXPECT_EQ(holder.getMemberNames(), std::vector<std::string>{"b"});
    // Each kind other than object is removed from without error and stays equal to the copy taken
    // before.
    for (Json::Value other : {Json::Value("s"), Json::Value(1), Json::Value(Json::arrayValue),
                              Json::Value()}) {
        const Json::Value before = other;
        EXPECT_EQ(JsonValueRemoveMember(&other, "a"), 0);
        EXPECT_EQ(other, before);
    }
}

}  // namespace
}  // namespace zel
