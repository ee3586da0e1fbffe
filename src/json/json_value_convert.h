// Scalar conversions between typed variables and one Json::Value. Every scalar travels as
// a JSON string: numbers as decimal text, flags as "1"/"0", wide strings as UTF-8.
//
// Writers replace `target` with a JSON string (a wide string ends at its first NUL); they
// return 0, or kJsonConversionFailed when a number cannot be formatted (the target is then
// unchanged).
// Readers require a JSON string (any other kind, null included: kJsonNotString); a NUL in
// the text ends it. Numbers and flags are extracted as a default narrow istream does:
// leading blanks skipped, trailing text ignored; a failed extraction (empty, no digits, out
// of range, a flag other than 0/1) is kJsonConversionFailed. On failure the variable is
// left unchanged. No function here throws a jsoncpp exception; out of memory is
// std::bad_alloc.
#pragma once

#include <windows.h>

#include <json/value.h>

#include <string>

namespace zel {

HRESULT JsonValueFromWString(Json::Value& target, const std::wstring& value);
HRESULT JsonValueFromString(Json::Value& target, const std::string& value);
HRESULT JsonValueFromInt(Json::Value& target, int value);
HRESULT JsonValueFromLong(Json::Value& target, long value);
HRESULT JsonValueFromULong(Json::Value& target, unsigned long value);  // also unsigned int fields
HRESULT JsonValueFromInt64(Json::Value& target, __int64 value);
HRESULT JsonValueFromBool(Json::Value& target, bool value);

HRESULT JsonValueToWString(const Json::Value& source, std::wstring* value);
HRESULT JsonValueToString(const Json::Value& source, std::string* value);
HRESULT JsonValueToInt(const Json::Value& source, int* value);
HRESULT JsonValueToLong(const Json::Value& source, long* value);
HRESULT JsonValueToULong(const Json::Value& source, unsigned long* value);
HRESULT JsonValueToUInt(const Json::Value& source, unsigned int* value);
HRESULT JsonValueToInt64(const Json::Value& source, __int64* value);
HRESULT JsonValueToBool(const Json::Value& source, bool* value);

// Null `value`: kJsonNoValue. An array or null becomes an empty array, anything else null.
HRESULT JsonValueClear(Json::Value* value);
// Null `value`: kJsonNoValue. An object (or null) loses the member if present; other kinds
// are left unchanged. Returns 0 otherwise.
HRESULT JsonValueRemoveMember(Json::Value* value, const std::string& name);

}  // namespace zel
