/*
 * Builds the table of malformed request texts, each paired with the archive code it must produce.
 * The rows are grouped by that code: texts that do not parse, roots without a usable top member,
 * requests that are missing or have the wrong shape, a param_count that is not a string, and one
 * that is a string but does not convert. Deeply nested texts are built by a helper rather than
 * written out.
 */
#include "support/hostile_texts.h"

#include "base/result_codes.h"

namespace zel::test {

namespace {

// Wraps inner in depth copies of open and then depth copies of close, with nothing added between
// levels. So Nested(2, "[", "", "]") gives "[[]]", and Nested(1, "{\"a\":", "1", "}") gives
// {"a":1}.
std::string Nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

}  // namespace

std::vector<HostileText> HostileTexts() {
    // Built once because two rows use it: alone, and as a member of an otherwise valid request,
    // where it must still fail to parse rather than reach the node checks.
    const std::string deepArray = Nested(5000, "[", "", "]");
    return {
        {"not JSON", "this is no JSON", kJsonParseFailed},
        {"empty text", "", kJsonParseFailed},
        {"cut short", "{\"root\":{\"request\":{\"param_count\":\"1\"", kJsonParseFailed},
        {"arrays past the nesting limit", deepArray, kJsonParseFailed},
        {"objects past the nesting limit", Nested(5000, "{\"a\":", "1", "}"), kJsonParseFailed},
        {"deep nesting inside the request",
         "{\"root\":{\"request\":{\"param_count\":\"1\",\"deep\":" + deepArray + "}}}", kJsonParseFailed},
        {"a root without members", "{}", kJsonNoTopMember},
        {"a root that is an array", "[{\"request\":{\"param_count\":\"1\"}}]", kJsonNoTopMember},
        {"a root that is a string", "\"request\"", kJsonNoTopMember},
        {"a root that is a number", "12", kJsonNoTopMember},
        {"a root that is null", "null", kJsonNoTopMember},
        {"no request member", "{\"root\":{}}", kJsonMissingNode},
        {"a base that is no object", "{\"root\":\"request\"}", kJsonMissingNode},
        {"a request that is a string", "{\"root\":{\"request\":\"param_count\"}}", kJsonMissingNode},
        {"a request that is an array", "{\"root\":{\"request\":[\"1\"]}}", kJsonMissingNode},
        {"an empty request", "{\"root\":{\"request\":{}}}", kJsonMissingNode},
        {"the request under another base than the first", "{\"a\":{},\"root\":{\"request\":{\"param_count\":\"1\"}}}",
         kJsonMissingNode},
        {"param_count as a number", "{\"root\":{\"request\":{\"param_count\":1}}}", kJsonNotString},
        {"param_count as null", "{\"root\":{\"request\":{\"param_count\":null}}}", kJsonNotString},
        {"param_count as an object", "{\"root\":{\"request\":{\"param_count\":{}}}}", kJsonNotString},
        {"param_count as text", "{\"root\":{\"request\":{\"param_count\":\"x\"}}}", kJsonConversionFailed},
    };
}

}  // namespace zel::test
