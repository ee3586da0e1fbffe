/*
 * Tests JsonDocument, which holds the parsed tree. Parse accepts the first JSON value in
 * NUL-terminated text, skipping comments, and refuses broken or very deep input with
 * kJsonParseFailed and a null root. GetFirstMember picks the root member whose name is smallest in
 * unsigned byte order. The static GetMember and GetElement look up children and can create them on
 * request. The writers print members in byte order of names, keep UTF-8 bytes unchanged, and
 * escape control characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/envelope_documents.h"
#include "base/result_codes.h"
#include "json/json_document.h"

namespace zel {
namespace {

struct ParseCase {
    const char* name;
    std::string text;
    HRESULT code;
};

// Text after the first complete value is ignored, and both line and block comments are skipped. A
// failed parse must leave the root null, which the loop checks.
TEST(JsonDocumentParse, AcceptsTheFirstValueAndRefusesBrokenText) {
    const ParseCase cases[] = {
        {"object", R"({"a":"1"})", 0},
        {"words after the first value", R"({"a":"1"} and more words)", 0},
        {"comments", "// note\n{\"a\": /* inline */ \"1\"}", 0},
        {"array root", "[1,2]", 0},
        {"string root", "\"s\"", 0},
        {"empty text", "", kJsonParseFailed},
        {"blanks only", "  \n", kJsonParseFailed},
        {"opening brace only", "{", kJsonParseFailed},
        {"missing value", R"({"a":})", kJsonParseFailed},
        {"unquoted name", "{a:1}", kJsonParseFailed},
    };
    for (const ParseCase& c : cases) {
        JsonDocument document;
        EXPECT_EQ(document.Parse(c.text.c_str()), c.code) << c.name;
        if (c.code != 0) {
            EXPECT_TRUE(document.Root().isNull()) << c.name;
        }
    }
}

TEST(JsonDocumentParse, TextEndsAtItsFirstNul) {
    // The array holds an embedded NUL. Parse reads only up to it, so the trailing garbage and the
    // stray brace are never seen. A null pointer fails like empty text.
    const char text[] = "{\"a\":\"1\"}\0garbage{";
    JsonDocument document;
    EXPECT_EQ(document.Parse(text), 0);
    EXPECT_EQ(document.Parse(nullptr), kJsonParseFailed);
}

TEST(JsonDocumentParse, DeepNestingFailsWithoutAnException) {
    // Nesting 100000 levels of arrays or of objects must be refused with a code rather than an
    // exception. Further down, 500 levels still parse, so the depth limit lies between the two.
    const std::size_t depth = 100000;
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "\"1\"" + std::string(depth, '}');
    for (const std::string* text : {&arrays, &objects}) {
        JsonDocument document;
        HRESULT hr = 0;
        EXPECT_NO_THROW(hr = document.Parse(text->c_str()));
        EXPECT_EQ(hr, kJsonParseFailed);
        EXPECT_TRUE(document.Root().isNull());
    }
    // The same through an archive and a request read.
    JsonArchive archive;
    HRESULT hr = 0;
    EXPECT_NO_THROW(hr = archive.Load(objects.c_str()));
    EXPECT_EQ(hr, kJsonParseFailed);
    EXPECT_EQ(archive.FrameCount(), 0u);
    RequestParams<NullResult> pack;
    // The request reader goes through the same parse, so deep text fails before any request member
    // is looked up.
    EXPECT_NO_THROW(hr = ReadRequestDocument(arrays.c_str(), &pack));
    EXPECT_EQ(hr, kJsonParseFailed);
    // Moderate nesting still parses.
    JsonDocument shallow;
    EXPECT_EQ(shallow.Parse((std::string(500, '[') + std::string(500, ']')).c_str()), 0);
}

struct FirstMemberCase {
    std::string text;
    const char* name;  // nullptr: no first member
};

TEST(JsonDocumentFirstMember, ByteOrderOfNamesDecides) {
    const FirstMemberCase cases[] = {
        {R"({"b":{"x":"1"},"a":{"x":"2"}})", "a"},
        {R"({"a":"1","B":"2"})", "B"},        // upper case sorts first
        {R"({"ab":"1","a":"2"})", "a"},       // a prefix before the longer name
        {"{\"\xC3\xA9\":\"1\",\"z\":\"2\"}", "z"},  // unsigned bytes: 0xC3 after 'z'
        {R"({"":"1","a":"2"})", ""},
        {"{}", nullptr},
        {"[{\"a\":\"1\"}]", nullptr},  // a root that is no object has no members
        {"\"a\"", nullptr},
        {"7", nullptr},
        {"null", nullptr},
    };
    for (const FirstMemberCase& c : cases) {
        JsonDocument document;
        ASSERT_EQ(document.Parse(c.text.c_str()), 0) << c.text;
        std::string name = "unchanged";
        if (c.name == nullptr) {
            EXPECT_EQ(document.GetFirstMember(), nullptr) << c.text;
            EXPECT_EQ(document.GetFirstMemberName(&name), kJsonNoTopMember) << c.text;
            continue;
        }
        const Json::Value* first = document.GetFirstMember();
        ASSERT_NE(first, nullptr) << c.text;
        // The pointer returned must point at the node inside Root, not at a copy.
        EXPECT_EQ(first, &document.Root()[c.name]) << c.text;
        ASSERT_EQ(document.GetFirstMemberName(&name), 0) << c.text;
        EXPECT_EQ(name, c.name);
    }
}

// GetMember works only on objects and GetElement only on arrays. Strings, numbers, bools, the
// other container kind and a null pointer give nullptr even with create set.
TEST(JsonDocumentLookup, WrongKindsGiveNoNodeAndCreateTurnsNullIntoContainers) {
    for (Json::Value value : {Json::Value("s"), Json::Value(1), Json::Value(true),
                              Json::Value(1.5)}) {
        EXPECT_EQ(JsonDocument::GetMember(&value, "a", true), nullptr);
        EXPECT_EQ(JsonDocument::GetElement(&value, 0, true), nullptr);
    }
    Json::Value array(Json::arrayValue);
    EXPECT_EQ(JsonDocument::GetMember(&array, "a", true), nullptr);
    Json::Value object(Json::objectValue);
    EXPECT_EQ(JsonDocument::GetElement(&object, 0, true), nullptr);
    EXPECT_EQ(JsonDocument::GetMember(nullptr, "a", true), nullptr);
    EXPECT_EQ(JsonDocument::GetElement(nullptr, 0, true), nullptr);

    // A null value is the one case create changes. It becomes an object for GetMember or an array
    // for GetElement, and index 0 grows the array to one null element.
    Json::Value null;
    EXPECT_EQ(JsonDocument::GetMember(&null, "a", false), nullptr);
    EXPECT_TRUE(null.isNull());
    Json::Value* member = JsonDocument::GetMember(&null, "a", true);
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(null.isObject());
    EXPECT_TRUE(member->isNull());

    Json::Value list;
    EXPECT_EQ(JsonDocument::GetElement(&list, 0, false), nullptr);
    ASSERT_NE(JsonDocument::GetElement(&list, 0, true), nullptr);
    EXPECT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_NE(JsonDocument::GetElement(&list, 0, false), nullptr);
    EXPECT_EQ(JsonDocument::GetElement(&list, 1, false), nullptr);
}

TEST(JsonDocumentCreate, RootHoldsOneNullMember) {
    JsonDocument document;
    ASSERT_EQ(document.Parse(R"({"old":"1"})"), 0);
    // CreateRoot discards the tree Parse built and leaves a single member, root, holding null.
    ASSERT_EQ(document.CreateRoot("root"), 0);
    std::string text;
    ASSERT_EQ(document.WriteCompact(&text), 0);
    EXPECT_EQ(text, "{\"root\":null}\n");
}

// The printed bytes: UTF-8 as it is (also outside the basic plane), the named escapes, and
// \u00XX for the other control characters.
TEST(JsonDocumentPrint, WritersEmitUtf8UnchangedAndEscapeControls) {
    const std::string value =
        "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \"q\" \\ / \b\f\n\r\t \x01\x1F\x7F";
    const std::string quoted =
        "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \\\"q\\\" \\\\ / \\b\\f\\n\\r\\t "
        "\\u0001\\u001f\x7F\"";
    JsonDocument document;
    ASSERT_EQ(document.CreateRoot("root"), 0);
    // This Parse replaces the tree CreateRoot made. The quoted form decodes to value, so both
    // writers must reproduce quoted byte for byte.
    ASSERT_EQ(document.Parse(("{\"root\":" + quoted + "}").c_str()), 0);
    ASSERT_EQ(document.Root()["root"].asString(), value);

    std::string compact;
    ASSERT_EQ(document.WriteCompact(&compact), 0);
    EXPECT_EQ(compact, "{\"root\":" + quoted + "}\n");
    std::string styled;
    ASSERT_EQ(document.WriteStyled(&styled), 0);
    // The styled writer indents by three spaces and puts " : " between a name and its value.
    EXPECT_EQ(styled, "{\n   \"root\" : " + quoted + "\n}\n");
}

TEST(JsonDocumentPrint, MembersPrintInByteOrderOfNames) {
    JsonDocument document;
    ASSERT_EQ(document.Parse(R"({"root":{"param_count":"1","result":"r","param_2":"b",)"
                             R"("param_1":"a","error":"e"}})"),
              0);
    std::string compact;
    ASSERT_EQ(document.WriteCompact(&compact), 0);
    // Sorting is by name bytes, so param_2 precedes param_count because '2' is below 'c'.
    EXPECT_EQ(compact,
              R"({"root":{"error":"e","param_1":"a","param_2":"b","param_count":"1",)"
              R"("result":"r"}})"
              "\n");
}

}  // namespace
}  // namespace zel
