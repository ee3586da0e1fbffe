/*
 * Owns the root value and gives access to it that checks a node's kind before any jsoncpp call
 * that would throw on the wrong kind. Parse and CreateRoot replace the whole root, and lookups
 * return pointers into it, so those calls and Clear leave earlier pointers dangling.
 */
#include "json/json_document.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstring>

#include "base/result_codes.h"

namespace zel {

void JsonDocument::Clear() { root_ = Json::Value(); }

HRESULT JsonDocument::Parse(const char* text) {
    Clear();
    if (text == nullptr) return kJsonParseFailed;
    bool parsed = false;
    try {
        // Parsed where it lies: the reader keeps no copy of the text.
        Json::Reader reader;
        parsed = reader.parse(text, text + strlen(text), root_, true);
    } catch (const Json::Exception&) {  // nesting past the reader's stack limit
        parsed = false;
    }
    if (!parsed) {
        // A failed parse may leave part of a value in root_; clearing keeps the documented null
        // root.
        Clear();
        return kJsonParseFailed;
    }
    return 0;
}

HRESULT JsonDocument::CreateRoot(const std::string& name) {
    root_ = Json::Value(Json::objectValue);
    root_[name] = Json::Value();
    return 0;
}

Json::Value* JsonDocument::GetFirstMember() {
    // Members iterate in ascending name order, so begin() is the first name in byte order.
    if (!root_.isObject() || root_.empty()) return nullptr;
    return &*root_.begin();  // jsoncpp keeps members sorted by name
}

HRESULT JsonDocument::GetFirstMemberName(std::string* name) const {
    if (!root_.isObject() || root_.empty()) return kJsonNoTopMember;
    *name = root_.begin().name();
    return 0;
}

Json::Value* JsonDocument::GetMember(Json::Value* value, std::string_view name, bool create) {
    // demand and find throw on scalars and arrays, so those kinds return null instead.
    if (value == nullptr || !(value->isObject() || value->isNull())) return nullptr;
    const char* begin = name.data();
    const char* end = begin + name.size();
    if (create) return value->demand(begin, end);  // a null value becomes an object
    // The const find never adds a member; the cast restores the caller's mutable access.
    return const_cast<Json::Value*>(static_cast<const Json::Value*>(value)->find(begin, end));
}

Json::Value* JsonDocument::GetElement(Json::Value* value, unsigned index, bool create) {
    if (value == nullptr || !(value->isArray() || value->isNull())) return nullptr;
    // The non-const operator[] would add the element, so a read past the end must stop here.
    if (!create && index >= value->size()) return nullptr;
    return &(*value)[static_cast<Json::ArrayIndex>(index)];
}

HRESULT JsonDocument::WriteStyled(std::string* text) const {
    Json::StyledWriter writer;
    *text = writer.write(root_);
    return 0;
}

HRESULT JsonDocument::WriteCompact(std::string* text) const {
    Json::FastWriter writer;
    *text = writer.write(root_);
    return 0;
}

}  // namespace zel
