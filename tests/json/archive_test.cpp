/*
 * Exercises JsonArchive through gtest cases. Load or Create binds a base frame, and ReadAt and
 * WriteAt walk slash-separated member paths below it. A JsonBinder specialization maps each record
 * type to a function that serializes its members in order, with one bool choosing read or write.
 * The tests pin down the result code for each wrong input shape, the error path kept after a
 * failure, and the byte order in which members print. They also check that every call, whether it
 * fails or throws, leaves only the one base frame.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/guid_text.h"
#include "json/envelope_records.h"
#include "json/int_uint_map.h"
#include "json/json_archive.h"
#include "json/json_binders.h"
#include "module/provider_class.h"

namespace zel {

// A small record of the shape every product record has.
struct SampleRecord {
    std::wstring Name;
    unsigned long Count = 0;
    WStringArray Tags;
};

// Members are handled in declaration order, and the chain stops at the first nonzero code. On a
// read, a failure therefore leaves later members as they were, which the FailureStops test relies
// on when it finds Tags still holding its old value.
HRESULT SerializeSampleRecord(JsonArchive* archive, SampleRecord* record, bool write) {
    HRESULT hr = SerializeMember(archive, "Name", &record->Name, write);
    if (hr == 0) hr = SerializeMember(archive, "Count", &record->Count, write);
    if (hr == 0) hr = SerializeMember(archive, "Tags", &record->Tags, write);
    return hr;
}

template <>
struct JsonBinder<SampleRecord> {
    // This lets ReadAt and WriteAt accept SampleRecord pointers, with the one function serving
    // both directions through its bool argument.
    static constexpr JsonBinderFunction<SampleRecord> Bind = &SerializeSampleRecord;
};

namespace {

// Renders the whole document in compact form. Every expected string built from it ends in a line
// feed, because the compact writer appends one.
std::string Compact(const JsonArchive& archive) {
    std::string text;
    archive.Document().WriteCompact(&text);
    return text;
}

// Load succeeds only when the parsed root is an object with at least one member. Empty text and a
// lone brace fail to parse. An empty object, null, an array, a string or a number parse but have
// no top member. Only success pushes the base frame.
TEST(JsonArchiveBind, LoadAndCreateBindTheBaseFrame) {
    struct Case {
        const char* text;
        HRESULT code;
    } const cases[] = {
        {"", kJsonParseFailed},
        {"{", kJsonParseFailed},
        {"{}", kJsonNoTopMember},
        {"null", kJsonNoTopMember},
        {"[{\"a\":\"1\"}]", kJsonNoTopMember},
        {"\"text\"", kJsonNoTopMember},
        {"5", kJsonNoTopMember},
        {R"({"b":{"v":"2"},"a":{"v":"1"}})", 0},
    };
    for (const Case& c : cases) {
        JsonArchive archive;
        EXPECT_EQ(archive.Load(c.text), c.code) << c.text;
        EXPECT_EQ(archive.FrameCount(), c.code == 0 ? 1u : 0u) << c.text;
    }
    JsonArchive archive;
    ASSERT_EQ(archive.Load(R"({"b":{"v":"2"},"a":{"v":"1"}})"), 0);
    // The root has members b and a, so the base frame binds to a: the first name in byte order,
    // not the first in the text.
    EXPECT_EQ(archive.CurrentName(), "a");
    long v = 0;
    ASSERT_EQ(archive.ReadAt("v", &v), 0);
    EXPECT_EQ(v, 1);

    // Create on an archive that is already loaded rebinds it to a fresh root holding one null
    // member named root.
    ASSERT_EQ(archive.Create("root"), 0);
    EXPECT_EQ(archive.CurrentName(), "root");
    EXPECT_EQ(Compact(archive), "{\"root\":null}\n");
}

// With neither Load nor Create there is no frame. Every read, write and removal answers
// kJsonEmptyFrameStack, and the current member counts as missing. PopFrame, NextElement and
// NextMember leave the count at zero.
TEST(JsonArchiveBind, UnboundArchiveRefusesEveryOperation) {
    JsonArchive archive;
    long v = 0;
    EXPECT_EQ(archive.ReadAt("a", &v), kJsonEmptyFrameStack);
    EXPECT_EQ(archive.WriteAt("a", &v), kJsonEmptyFrameStack);
    EXPECT_EQ(archive.ReadLong(&v), kJsonEmptyFrameStack);
    EXPECT_EQ(archive.WriteLong(1), kJsonEmptyFrameStack);
    EXPECT_EQ(archive.RemoveCurrentMember("a"), kJsonEmptyFrameStack);
    EXPECT_TRUE(archive.IsCurrentMissing());
    archive.PopFrame();
    archive.NextElement();
    archive.NextMember();
    EXPECT_EQ(archive.FrameCount(), 0u);
}

// The pack reads param_count and then param_1. The param_1 member is absent, so the error path
// ends at param_1, the node that could not be found.
TEST(JsonArchiveRecords, AbsentRecordFailsOnItsFirstScalarWithItsPath) {
    JsonArchive archive;
    ASSERT_EQ(archive.Load(R"({"root":{"request":{"param_count":"1"}}})"), 0);
    RequestParams<SampleRecord> pack;
    EXPECT_EQ(archive.ReadAt("request", &pack), kJsonMissingNode);
    EXPECT_EQ(archive.ErrorPath(), (std::vector<std::string>{"root", "request", "param_1"}));
    // Frames pushed on the way down are popped again even after the failure.
    EXPECT_EQ(archive.FrameCount(), 1u);
}

TEST(JsonArchiveRecords, FailureStopsAtTheFailingMemberAndKeepsLaterOnes) {
    JsonArchive archive;
    // Count holds "x", which is a string but not a number. The read fails with
    // kJsonConversionFailed after Name is already set, and Tags, which comes after Count, is never
    // touched.
    ASSERT_EQ(archive.Load(R"({"root":{"r":{"Name":"n","Count":"x","Tags":["t"]}}})"), 0);
    SampleRecord record;
    record.Tags = {L"kept"};
    EXPECT_EQ(archive.ReadAt("r", &record), kJsonConversionFailed);
    EXPECT_EQ(record.Name, L"n");
    EXPECT_EQ(record.Tags, WStringArray{L"kept"});
    EXPECT_EQ(archive.ErrorPath(), (std::vector<std::string>{"root", "r", "Count"}));
    EXPECT_EQ(archive.FrameCount(), 1u);
}

TEST(JsonArchiveRecords, WriteThenReadRoundTrips) {
    JsonArchive archive;
    ASSERT_EQ(archive.Create("root"), 0);
    // Count is the largest 32-bit unsigned value, and Name holds a character outside the basic
    // plane. Numbers are written as decimal strings and wide text as UTF-8, and both must survive
    // the round trip.
    SampleRecord out{L"\U0001F600x", 4294967295UL, {L"a", L"\u4E2D"}};
    ASSERT_EQ(archive.WriteAt("result", &out), 0);
    // The record's members print sorted by name (Count, Name, Tags), not in the order the binder
    // writes them.
    EXPECT_EQ(Compact(archive),
              "{\"root\":{\"result\":{\"Count\":\"4294967295\",\"Name\":\"\xF0\x9F\x98\x80x\","
              "\"Tags\":[\"a\",\"\xE4\xB8\xAD\"]}}}\n");
    JsonArchive reader;
    ASSERT_EQ(reader.Load(Compact(archive).c_str()), 0);
    SampleRecord in;
    ASSERT_EQ(reader.ReadAt("result", &in), 0);
    EXPECT_EQ(in.Name, out.Name);
    EXPECT_EQ(in.Count, out.Count);
    EXPECT_EQ(in.Tags, out.Tags);
}

// ReadAt splits the path on "/" and descends one member per piece.
TEST(JsonArchivePaths, NestedLeadingAndTrailingSlashes) {
    JsonArchive archive;
    ASSERT_EQ(archive.Load(R"({"root":{"a":{"b":"7"},"":{"c":"8"}}})"), 0);
    long v = 0;
    ASSERT_EQ(archive.ReadAt("a/b", &v), 0);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(archive.ReadAt("/c", &v), 0);  // leading "/": an empty member name
    EXPECT_EQ(v, 8);
    EXPECT_EQ(archive.ReadAt("a/b/", &v), 0);  // a trailing "/" adds no name
    // The member a is an object, and reading a long from an object gives kJsonNotString.
    EXPECT_EQ(archive.ReadAt("a", &v), kJsonNotString);
    EXPECT_EQ(archive.FrameCount(), 1u);

    // Writing through a path creates each missing member along it. The value written is 7 from the
    // a/b/ read, and the failed read of a left v unchanged.
    ASSERT_EQ(archive.WriteAt("x/y", &v), 0);
    EXPECT_EQ(Compact(archive),
              R"({"root":{"":{"c":"8"},"a":{"b":"7"},"x":{"y":"7"}}})"
              "\n");
}

// Reading an array of strings from whatever the member holds.
struct SequenceCase {
    const char* member;  // the text of "v", or nullptr for no member
    HRESULT code;
    WStringArray expected;
};

// A member that is no array, including an absent one, reads as an empty sequence and clears the
// target. An array must hold only strings: the first element that is not one fails the read, and
// the target keeps its earlier contents.
TEST(JsonArchiveSequences, ReadFromEveryShapeOfMember) {
    const SequenceCase cases[] = {
        {nullptr, 0, {}},
        {"null", 0, {}},
        {"\"text\"", 0, {}},
        {"7", 0, {}},
        {"{\"0\":\"a\"}", 0, {}},
        {"[]", 0, {}},
        {"[\"a\",\"\"]", 0, {L"a", L""}},
        {"[\"a\",5]", kJsonNotString, {L"old"}},
        {"[null]", kJsonNotString, {L"old"}},
        {"[[\"a\"]]", kJsonNotString, {L"old"}},
    };
    for (const SequenceCase& c : cases) {
        // A null member text builds a root without any v at all.
        const std::string text =
            c.member ? std::string("{\"root\":{\"v\":") + c.member + "}}" : "{\"root\":{}}";
        JsonArchive archive;
        ASSERT_EQ(archive.Load(text.c_str()), 0);
        WStringArray read = {L"old"};
        EXPECT_EQ(archive.ReadAt("v", &read), c.code) << text;
        EXPECT_EQ(read, c.expected) << text;
        EXPECT_EQ(archive.FrameCount(), 1u) << text;
    }
}

TEST(JsonArchiveSequences, ReadingAFailingElementNamesItsPath) {
    JsonArchive archive;
    ASSERT_EQ(archive.Load(R"({"root":{"v":["a",5]}})"), 0);
    WStringArray read;
    EXPECT_EQ(archive.ReadAt("v", &read), kJsonNotString);
    // The path of a failing element ends in an "array[]" entry followed by an empty name for the
    // element itself.
    EXPECT_EQ(archive.ErrorPath(), (std::vector<std::string>{"root", "v", "array[]", ""}));
}

TEST(JsonArchiveSequences, WriteEmptyAndFullSequences) {
    JsonArchive archive;
    ASSERT_EQ(archive.Create("root"), 0);
    const WStringArray none;
    const GuidArray guids = {kProviderClsid, GUID{}};
    // A default-constructed record still writes every field, including the empty Name and an empty
    // Tags array.
    const std::vector<SampleRecord> records(1);
    ASSERT_EQ(archive.WriteAt("empty", &none), 0);
    ASSERT_EQ(archive.WriteAt("guids", &guids), 0);
    ASSERT_EQ(archive.WriteAt("records", &records), 0);
    EXPECT_EQ(Compact(archive),
              "{\"root\":{\"empty\":[],\"guids\":[\"41588ED2-33FF-47E9-9E2A-F73446F64EF7\","
              "\"00000000-0000-0000-0000-000000000000\"],"
              "\"records\":[{\"Count\":\"0\",\"Name\":\"\",\"Tags\":[]}]}}\n");
    // Rewriting a member replaces what it held.
    const WStringArray one = {L"x"};
    // Rewriting a member replaces it whole, even when the new element type differs from the old
    // one.
    ASSERT_EQ(archive.WriteAt("guids", &one), 0);
    Json::Value expected(Json::arrayValue);
    expected.append("x");
    EXPECT_EQ(archive.Document().Root()["root"]["guids"], expected);
}

// The second element is a string, so the record binder cannot descend into it. The read fails with
// kJsonMissingNode, and not even the valid first element is kept.
TEST(JsonArchiveSequences, ElementOfRecordsThatIsNoObjectFailsWithMissingNode) {
    JsonArchive archive;
    ASSERT_EQ(archive.Load(R"({"root":{"v":[{"Name":"a","Count":"1"},"b"]}})"), 0);
    std::vector<SampleRecord> records;
    EXPECT_EQ(archive.ReadAt("v", &records), kJsonMissingNode);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(archive.FrameCount(), 1u);
}

TEST(JsonGuid, WrittenAndReadBackInEitherCase) {
    JsonArchive archive;
    ASSERT_EQ(archive.Create("root"), 0);
    // Fields with leading zeros check that each group is zero-padded to its full width in
    // uppercase hexadecimal.
    const GUID odd = {0x0000ABCD, 0x0001, 0xF00F, {0x00, 0x01, 0x02, 0x0A, 0xB0, 0xFF, 0x10, 0x0C}};
    ASSERT_EQ(archive.WriteAt("g", &odd), 0);
    EXPECT_EQ(archive.Document().Root()["root"]["g"].asString(),
              "0000ABCD-0001-F00F-0001-020AB0FF100C");
    GUID back = {};
    ASSERT_EQ(archive.ReadAt("g", &back), 0);
    EXPECT_TRUE(IsEqualGUID(back, odd));

    // Parsing ignores letter case and any text after the 36 characters of the hyphenated form.
    EXPECT_TRUE(IsEqualGUID(ParseGuidText(L"41588ed2-33ff-47e9-9e2a-f73446f64ef7"), kProviderClsid));
    EXPECT_TRUE(IsEqualGUID(ParseGuidText(L"41588ED2-33FF-47E9-9E2A-F73446F64EF7 and more"),
                            kProviderClsid));
}

// Only the absence of an exception is checked for these malformed texts, not the GUID they yield.
TEST(JsonGuid, MalformedTextGivesSomeGuidWithoutError) {
    for (const wchar_t* text : {L"", L"{41588ED2-33FF-47E9-9E2A-F73446F64EF7}",
                                L"41588ED233FF47E99E2AF73446F64EF7", L"zz", L"-1"}) {
        GUID guid;
        EXPECT_NO_THROW(guid = ParseGuidText(text));
        (void)guid;
    }
    EXPECT_TRUE(IsEqualGUID(ParseGuidText(L""), GUID{}));
    JsonArchive archive;
    ASSERT_EQ(archive.Load(R"({"root":{"g":"{not a guid}","n":7}})"), 0);
    GUID guid;
    // A GUID read checks only that the member is a string. Text that is not a GUID still gives 0,
    // while a number gives kJsonNotString.
    EXPECT_EQ(archive.ReadAt("g", &guid), 0);
    EXPECT_EQ(archive.ReadAt("n", &guid), kJsonNotString);
}

TEST(JsonArchiveMaps, KeysPrintInByteOrderAndTheTemporaryMemberIsGone) {
    JsonArchive archive;
    ASSERT_EQ(archive.Create("root"), 0);
    // Keys are written as decimal text, so in byte order "-3" sorts before "10" and "10" before
    // "2". An empty map writes null, and reading null back gives an empty map.
    const IntUIntMap counts = {{2, 7}, {10, 1}, {-3, 4294967295u}};
    const IntUIntMap none;
    ASSERT_EQ(archive.WriteAt("map", &counts), 0);
    ASSERT_EQ(archive.WriteAt("none", &none), 0);
    EXPECT_EQ(Compact(archive),
              R"({"root":{"map":{"-3":"4294967295","10":"1","2":"7"},"none":null}})"
              "\n");

    JsonArchive reader;
    ASSERT_EQ(reader.Load(Compact(archive).c_str()), 0);
    IntUIntMap back;
    ASSERT_EQ(reader.ReadAt("map", &back), 0);
    EXPECT_EQ(back, counts);
    ASSERT_EQ(reader.ReadAt("none", &back), 0);
    EXPECT_TRUE(back.empty());
}

TEST(JsonArchiveMaps, ReadFromEveryShapeOfMember) {
    struct Case {
        const char* member;
        HRESULT code;
        IntUIntMap expected;
    } const cases[] = {
        // Byte order of names: " 2", "01", "1"; the repeated key 1 keeps the first entry.
        {"{\"1\":\"5\",\" 2\":\"6\",\"01\":\"9\"}", 0, {{1, 9}, {2, 6}}},
        {"{}", 0, {}},
        {"\"text\"", 0, {}},
        {"[\"1\"]", 0, {}},
        {"5", 0, {}},
        {"{\"x\":\"1\"}", kJsonConversionFailed, {{9, 9}}},
        {"{\"1\":\"-\"}", kJsonConversionFailed, {{9, 9}}},
        {"{\"1\":5}", kJsonNotString, {{9, 9}}},
        {"{\"1\":{}}", kJsonNotString, {{9, 9}}},
    };
    // Integer names with a leading blank or leading zeros are accepted. A member that is no object
    // reads as an empty map. A bad key, a bad value, or a value that is no string fails the read
    // and leaves the map as it was.
    for (const Case& c : cases) {
        const std::string text = std::string("{\"root\":{\"v\":") + c.member + "}}";
        JsonArchive archive;
        ASSERT_EQ(archive.Load(text.c_str()), 0);
        IntUIntMap read = {{9, 9}};
        EXPECT_EQ(archive.ReadAt("v", &read), c.code) << text;
        EXPECT_EQ(read, c.expected) << text;
        EXPECT_EQ(archive.FrameCount(), 1u) << text;
    }
}

// Every typed read, on every kind that is no string: the kind's code, never an exception.
struct Typed {
    const char* name;
    // Reads member v as one fixed type and returns the archive's code.
    HRESULT (*read)(JsonArchive*);
    HRESULT onNonString;  // scalars refuse; sequences and maps read as empty
    // The expected code when v is an empty object. Records and call errors fail here too, because
    // {} lacks the members they require.
    HRESULT onObject;
};

template <class T>
HRESULT ReadV(JsonArchive* archive) {
    // The target is value-initialized; only the returned code matters to the caller.
    T value{};
    return archive->ReadAt("v", &value);
}

TEST(JsonArchiveWrongKinds, EveryTypedReadAnswersACodeForEveryKind) {
    const Typed reads[] = {
        {"wstring", &ReadV<std::wstring>, kJsonNotString, kJsonNotString},
        {"string", &ReadV<std::string>, kJsonNotString, kJsonNotString},
        {"int", &ReadV<int>, kJsonNotString, kJsonNotString},
        {"long", &ReadV<long>, kJsonNotString, kJsonNotString},
        {"ulong", &ReadV<unsigned long>, kJsonNotString, kJsonNotString},
        {"uint", &ReadV<unsigned int>, kJsonNotString, kJsonNotString},
        {"int64", &ReadV<__int64>, kJsonNotString, kJsonNotString},
        {"bool", &ReadV<bool>, kJsonNotString, kJsonNotString},
        {"guid", &ReadV<GUID>, kJsonNotString, kJsonNotString},
        {"wstrings", &ReadV<WStringArray>, 0, 0},
        {"guids", &ReadV<GuidArray>, 0, 0},
        {"map", &ReadV<IntUIntMap>, 0, 0},
        {"record", &ReadV<SampleRecord>, kJsonMissingNode, kJsonMissingNode},
        {"call error", &ReadV<CallError>, kJsonMissingNode, kJsonMissingNode},
        {"null result", &ReadV<NullResult>, 0, 0},
    };
    // Every kind listed is no string, including in-range numbers and arrays, so each scalar read
    // refuses them. NullResult reads as 0 on every kind.
    const char* kinds[] = {"5", "-5", "4294967295", "1.5", "true", "false", "null", "[]",
                           "[\"1\"]", "{}"};
    for (const Typed& t : reads) {
        for (const char* kind : kinds) {
            const std::string text = std::string("{\"root\":{\"v\":") + kind + "}}";
            JsonArchive archive;
            ASSERT_EQ(archive.Load(text.c_str()), 0);
            const HRESULT expected = std::string(kind) == "{}" ? t.onObject : t.onNonString;
            HRESULT hr = 1;
            EXPECT_NO_THROW(hr = t.read(&archive)) << t.name << " " << kind;
            EXPECT_EQ(hr, expected) << t.name << " " << kind;
            EXPECT_EQ(archive.FrameCount(), 1u);
        }
        // Below a member that is no object, nothing can be read or written.
        JsonArchive archive;
        // Here the base member is a string and so no object. Scalar and record reads give
        // kJsonMissingNode, while the reads that accept any shape still give 0.
        ASSERT_EQ(archive.Load(R"({"root":"text"})"), 0);
        HRESULT hr = 1;
        EXPECT_NO_THROW(hr = t.read(&archive)) << t.name;
        EXPECT_EQ(hr, t.onNonString == 0 ? 0 : kJsonMissingNode) << t.name;
    }
}

TEST(JsonArchiveWrongKinds, WritingBelowAValueThatIsNoContainerFailsWithoutAnException) {
    // The base member is a string, number, bool or array, so no member v can be added below it.
    // Every kind of write returns kJsonMissingNode without throwing.
    for (const char* base : {"\"text\"", "5", "true", "[1]"}) {
        JsonArchive archive;
        ASSERT_EQ(archive.Load((std::string("{\"root\":") + base + "}").c_str()), 0);
        const long value = 1;
        const WStringArray items = {L"a"};
        const IntUIntMap counts = {{1, 2}};
        HRESULT hr = 0;
        EXPECT_NO_THROW(hr = archive.WriteAt("v", &value));
        EXPECT_EQ(hr, kJsonMissingNode) << base;
        EXPECT_NO_THROW(hr = archive.WriteAt("v", &items));
        EXPECT_EQ(hr, kJsonMissingNode) << base;
        EXPECT_NO_THROW(hr = archive.WriteAt("v", &counts));
        EXPECT_EQ(hr, kJsonMissingNode) << base;
        EXPECT_EQ(archive.FrameCount(), 1u);
    }
}

// A binder that throws deep inside nested scopes: every frame is still popped.
struct Exploding {};
// Opens a member scope, an array scope and an element scope, then throws. Each scope's destructor
// has to pop its frame during unwinding.
HRESULT SerializeExploding(JsonArchive* archive, Exploding*, bool write) {
    JsonArchiveNodeScope a(archive, "a", write);
    JsonArchiveArrayScope array(archive, write);
    JsonArchiveElementScope element(archive, write);
    throw std::bad_alloc();
}

}  // namespace

template <>
struct JsonBinder<Exploding> {
    static constexpr JsonBinderFunction<Exploding> Bind = &SerializeExploding;
};

namespace {

// The path x/y and the binder's three scopes all push frames. After the exception propagates, only
// the base frame named root may remain.
TEST(JsonArchiveScopes, AnExceptionUnwindsToTheBaseFrame) {
    JsonArchive archive;
    ASSERT_EQ(archive.Create("root"), 0);
    const Exploding value;
    EXPECT_THROW(archive.WriteAt("x/y", &value), std::bad_alloc);
    EXPECT_EQ(archive.FrameCount(), 1u);
    EXPECT_EQ(archive.CurrentName(), "root");
}

}  // namespace
}  // namespace zel
