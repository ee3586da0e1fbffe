// The number readers read exactly what a stream reads from the same text: peers write and
// read these texts with streams.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/result_codes.h"
#include "json/json_value_convert.h"

namespace zel {
namespace {

// The texts cover leading blanks, signs, trailing text, hex and exponent forms, and each type's
// range edges, one step past them, and far beyond. The same texts go to every reader, so each type
// meets both its own limits and those of the other types.
const char* const kTexts[] = {
    "", "0", "-0", "007", "1", "-1", "+1", " 1", "\t5", "1 ", "12abc", "-", "--1", "0x10", "1e3",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "-4294967295",
    "-4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "99999999999999999999999", "2", "10",
    "0123456789", "4294967295x", "1.5", "00000000000000000000000000001", "3", "0 1", "1-1",
};

template <class T>
void ExpectSameAsStream(HRESULT (*read)(const Json::Value&, T*), const char* name) {
    for (const char* text : kTexts) {
        std::istringstream in(text);
        // On failure the stream sets failbit, and only that flag is compared; the extracted value
        // is used only when both sides succeed.
        T expected{};
        in >> expected;
        T got{};
        const HRESULT hr = read(Json::Value(text), &got);
        // Success must match exactly. For example, "2147483648" must fail for int both in the
        // stream and in the reader, and succeed for both as int64.
        EXPECT_EQ(hr == 0, !in.fail()) << name << " \"" << text << "\"";
        // Every source here is a string, so the only failure allowed is the conversion-failure
        // code.
        EXPECT_EQ(hr == 0 || hr == kJsonConversionFailed, true) << name << " \"" << text << "\"";
        if (hr == 0 && !in.fail()) {
            EXPECT_EQ(got, expected) << name << " \"" << text << "\"";
        }
    }
}

TEST(NumberReading, EveryReaderAgreesWithStreamExtraction) {
    ExpectSameAsStream(&JsonValueToInt, "int");
    ExpectSameAsStream(&JsonValueToLong, "long");
    ExpectSameAsStream(&JsonValueToULong, "unsigned long");
    ExpectSameAsStream(&JsonValueToUInt, "unsigned int");
    ExpectSameAsStream(&JsonValueToInt64, "int64");
    ExpectSameAsStream(&JsonValueToBool, "bool");
}

}  // namespace
}  // namespace zel
