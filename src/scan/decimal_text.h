// Decimal numbers read from stored texts (engine configuration values, INI values).
// Every reader skips leading blanks, takes an optional sign and then the digits up to the
// first character that is not one; trailing text is ignored. A text without digits is
// unreadable, and so is a number past the field's range: a reader never wraps. An
// unsigned field takes no minus sign (except for zero). On failure the out value is left
// unchanged.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel {

bool ReadDecimalUInt32(std::wstring_view text, uint32_t& value);
bool ReadDecimalUInt64(std::wstring_view text, uint64_t& value);
bool ReadDecimalInt32(std::wstring_view text, int32_t& value);
bool ReadDecimalInt64(std::wstring_view text, int64_t& value);

// Whether the text starts (after blanks and a sign) with a digit.
bool HasLeadingNumber(std::wstring_view text);

// A stored flag is set only when its text reads as the number 1.
bool ReadsAsOne(std::wstring_view text);

// A signed 32-bit value for comparing version texts: a number past the range gives the
// nearest limit, a text without digits gives 0.
int32_t ClampedDecimalInt32(std::wstring_view text);

}  // namespace zel
