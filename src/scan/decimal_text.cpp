/*
 * Parses decimal text by hand. Parse collects blanks, sign and digits into a saturating 64-bit
 * magnitude. The unsigned and signed readers then check that magnitude against each field's limits
 * before they write the out value. The public readers, the flag test and the clamped reader are
 * thin wrappers over those two checks.
 */
#include "scan/decimal_text.h"

#include <limits>

namespace zel {
namespace {

// Blanks are the space and the control characters from tab through carriage return (U+0009 to
// U+000D).
bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The sign and magnitude of the number at the start of the text; `overflow` is set when
// the magnitude passes 2^64 - 1 (the magnitude is then that limit).
struct Decimal {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

bool Parse(std::wstring_view text, Decimal& number) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // The sign is consumed even when no digit follows, so "+" or "-" alone counts as a text
    // without digits.
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) number.negative = text[i++] == L'-';
    const size_t firstDigit = i;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
        // Tests whether magnitude * 10 + digit would pass 2^64 - 1 without overflowing. Example:
        // 1844674407370955161 followed by 5 still fits, but followed by 6 does not.
        if (number.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            number.overflow = true;
            number.magnitude = std::numeric_limits<uint64_t>::max();
        } else if (!number.overflow) {
            number.magnitude = number.magnitude * 10 + digit;
        }
    }
    return i > firstDigit;
}

bool ReadUnsigned(std::wstring_view text, uint64_t limit, uint64_t& value) {
    Decimal number;
    if (!Parse(text, number) || number.overflow || number.magnitude > limit) return false;
    // A minus sign is accepted only before zero: "-0" reads as 0, while "-1" fails.
    if (number.negative && number.magnitude != 0) return false;
    value = number.magnitude;
    return true;
}

bool ReadSigned(std::wstring_view text, int64_t low, int64_t high, int64_t& value) {
    Decimal number;
    if (!Parse(text, number) || number.overflow) return false;
    if (number.negative) {
        // The largest allowed negative magnitude is computed as -(low + 1) + 1, so that low itself
        // is never negated; for int32 this gives 2147483648.
        if (number.magnitude > static_cast<uint64_t>(-(low + 1)) + 1) return false;
        // Building the value as -(magnitude - 1) - 1 avoids negating 2^63. Example:
        // 9223372036854775808 gives INT64_MIN.
        value = number.magnitude == 0 ? 0 : -static_cast<int64_t>(number.magnitude - 1) - 1;
    } else {
        if (number.magnitude > static_cast<uint64_t>(high)) return false;
        value = static_cast<int64_t>(number.magnitude);
    }
    return true;
}

}  // namespace

bool ReadDecimalUInt32(std::wstring_view text, uint32_t& value) {
    uint64_t read = 0;
    if (!ReadUnsigned(text, std::numeric_limits<uint32_t>::max(), read)) return false;
    // The narrowing cannot lose bits, because the read was limited to UINT32_MAX.
    value = static_cast<uint32_t>(read);
    return true;
}

bool ReadDecimalUInt64(std::wstring_view text, uint64_t& value) {
    return ReadUnsigned(text, std::numeric_limits<uint64_t>::max(), value);
}

bool ReadDecimalInt32(std::wstring_view text, int32_t& value) {
    int64_t read = 0;
    if (!ReadSigned(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), read)) return false;
    value = static_cast<int32_t>(read);
    return true;
}

bool ReadDecimalInt64(std::wstring_view text, int64_t& value) {
    return ReadSigned(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), value);
}

bool HasLeadingNumber(std::wstring_view text) {
    Decimal number;
    // Any number counts here, even one beyond every range, because only Parse's digit test is
    // used.
    return Parse(text, number);
}

bool ReadsAsOne(std::wstring_view text) {
    int32_t value = 0;
    // Trailing text is ignored, so " 1", "01" and "1x" all count as set; "2", "" and "-1" do not.
    return ReadDecimalInt32(text, value) && value == 1;
}

int32_t ClampedDecimalInt32(std::wstring_view text) {
    Decimal number;
    if (!Parse(text, number)) return 0;
    int32_t value = 0;
    // An in-range value is returned as it stands. Otherwise the parse succeeded but the number is
    // out of range, and its sign picks the limit: "99999999999" gives INT32_MAX, "-99999999999"
    // gives INT32_MIN.
    if (ReadDecimalInt32(text, value)) return value;
    return number.negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

}  // namespace zel
