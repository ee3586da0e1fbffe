#include "json/json_value_convert.h"

#include <charconv>
#include <cstring>
#include <sstream>

#include "base/result_codes.h"
#include "json/utf_buffers.h"

namespace zel {

namespace {

// Decimal text, the same digits a stream writes for an integer.
template <class Number>
HRESULT FormatNumber(Json::Value& target, Number value) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value);
    if (end.ec != std::errc()) return kJsonConversionFailed;
    target = Json::Value(text, end.ptr);
    return 0;
}

HRESULT FormatNumber(Json::Value& target, bool value) {
    target = Json::Value(value ? "1" : "0");
    return 0;
}

// Decimal digits up to the first other character; out of range is a failure.
template <class Number>
HRESULT ReadDigits(const char* text, Number* value) {
    Number parsed{};
    const std::from_chars_result end = std::from_chars(text, text + std::strlen(text), parsed);
    if (end.ec != std::errc()) return kJsonConversionFailed;
    *value = parsed;
    return 0;
}

// A flag is read as a long that must be 0 or 1.
HRESULT ReadDigits(const char* text, bool* value) {
    long parsed = 0;
    if (ReadDigits(text, &parsed) != 0 || (parsed != 0 && parsed != 1)) return kJsonConversionFailed;
    *value = parsed == 1;
    return 0;
}

// Stream extraction: leading blanks skipped, the number's text taken, the rest left.
// Text that starts with a digit reads the same through from_chars (a stream reads decimal
// digits up to the first other character, and fails out of range), without the cost of
// building a stream for every value; blanks and signs take the stream's own path.
template <class Number>
HRESULT ExtractNumber(const Json::Value& source, Number* value) {
    if (!source.isString()) return kJsonNotString;
    const char* text = source.asCString();
    if (*text >= '0' && *text <= '9') return ReadDigits(text, value);
    std::istringstream in(text);
    Number parsed{};
    in >> parsed;
    if (in.fail()) return kJsonConversionFailed;
    *value = parsed;
    return 0;
}

}  // namespace

HRESULT JsonValueFromWString(Json::Value& target, const std::wstring& value) {
    const Utf16ToUtf8Buffer utf8(value.c_str());
    target = Json::Value(utf8.Text(), utf8.Text() + utf8.Length() - 1);
    return 0;
}

HRESULT JsonValueFromString(Json::Value& target, const std::string& value) {
    target = Json::Value(value.data(), value.data() + value.size());
    return 0;
}

HRESULT JsonValueFromInt(Json::Value& target, int value) { return FormatNumber(target, value); }
HRESULT JsonValueFromLong(Json::Value& target, long value) { return FormatNumber(target, value); }
HRESULT JsonValueFromULong(Json::Value& target, unsigned long value) {
    return FormatNumber(target, value);
}
HRESULT JsonValueFromInt64(Json::Value& target, __int64 value) {
    return FormatNumber(target, value);
}
HRESULT JsonValueFromBool(Json::Value& target, bool value) { return FormatNumber(target, value); }

HRESULT JsonValueToWString(const Json::Value& source, std::wstring* value) {
    if (!source.isString()) return kJsonNotString;
    const Utf8ToUtf16Buffer utf16(source.asCString());
    value->assign(utf16.Text(), utf16.Length() - 1);
    return 0;
}

HRESULT JsonValueToString(const Json::Value& source, std::string* value) {
    if (!source.isString()) return kJsonNotString;
    value->assign(source.asCString());
    return 0;
}

HRESULT JsonValueToInt(const Json::Value& source, int* value) {
    return ExtractNumber(source, value);
}
HRESULT JsonValueToLong(const Json::Value& source, long* value) {
    return ExtractNumber(source, value);
}
HRESULT JsonValueToULong(const Json::Value& source, unsigned long* value) {
    return ExtractNumber(source, value);
}
HRESULT JsonValueToUInt(const Json::Value& source, unsigned int* value) {
    return ExtractNumber(source, value);
}
HRESULT JsonValueToInt64(const Json::Value& source, __int64* value) {
    return ExtractNumber(source, value);
}
HRESULT JsonValueToBool(const Json::Value& source, bool* value) {
    return ExtractNumber(source, value);
}

HRESULT JsonValueClear(Json::Value* value) {
    if (value == nullptr) return kJsonNoValue;
    const bool arrayLike = value->isNull() || value->isArray();
    *value = Json::Value(arrayLike ? Json::arrayValue : Json::nullValue);
    return 0;
}

HRESULT JsonValueRemoveMember(Json::Value* value, const std::string& name) {
    if (value == nullptr) return kJsonNoValue;
    if (value->isObject()) value->removeMember(name);
    return 0;
}

}  // namespace zel
