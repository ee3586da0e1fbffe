// The JSON document of one archive: owns the root value, parses UTF-8 text and prints it
// with jsoncpp's styled (answers) or compact (events, service-manager requests) writer.
// Both writers list object members in ascending byte order of their names and write UTF-8
// as it is. No jsoncpp exception leaves this class.
#pragma once

#include <windows.h>

#include <json/value.h>

#include <string>
#include <string_view>

namespace zel {

class JsonDocument {
public:
    // Root becomes null.
    void Clear();

    // Parses NUL-terminated UTF-8 text (comments allowed; whatever follows the first value
    // is ignored). Returns 0, or kJsonParseFailed (also past jsoncpp's nesting limit),
    // after which the root is null.
    HRESULT Parse(const char* text);

    // Root becomes {name: null}. Returns 0.
    HRESULT CreateRoot(const std::string& name);

    // The root member first in byte order of names; null when the root is no object or
    // has no member.
    Json::Value* GetFirstMember();
    // Name of that member, or kJsonNoTopMember.
    HRESULT GetFirstMemberName(std::string* name) const;

    // Member `name` of `value`. Null when `value` is null or neither object nor null, or
    // when the member is absent and `create` is false. With `create`, a null value becomes
    // an object and an absent member is added as null.
    static Json::Value* GetMember(Json::Value* value, std::string_view name, bool create);
    // Element `index` of `value`. Null when `value` is null or neither array nor null, or
    // when the index is past the end and `create` is false. With `create`, a null value
    // becomes an array and the element is added as null.
    static Json::Value* GetElement(Json::Value* value, unsigned index, bool create);

    // Indented text (3 blanks), ending with a line feed. Returns 0.
    HRESULT WriteStyled(std::string* text) const;
    // One line without blanks, ending with a line feed. Returns 0.
    HRESULT WriteCompact(std::string* text) const;

    const Json::Value& Root() const noexcept { return root_; }

private:
    Json::Value root_;
};

}  // namespace zel
