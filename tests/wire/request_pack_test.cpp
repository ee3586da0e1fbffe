// The parameter packs of the 44 methods: what a request must hold for each of the 19
// packs, and that every pack a sender writes reads back the same.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/envelope_documents.h"
#include "base/result_codes.h"
#include "record_equality.h"
#include "sample_records.h"
#include "wire/request_packs.h"

namespace zel {

// Sample specializations for the pack parameter types int, NullResult and WStringArray, used by
// SamplePack. The int is negative to check that the sign survives, and the array holds a non-ASCII
// character to check wide-text conversion.
template <> inline int Sample() { return -2; }
template <> inline NullResult Sample() { return {}; }
template <> inline WStringArray Sample() { return {L"C:\\trusted", L"\u6587"}; }

// Compares NullValue, the one member the NullResult rows send.
inline bool operator==(const NullResult& a, const NullResult& b) { return a.NullValue == b.NullValue; }

// Pack equality includes param_count, so the round-trip test also checks that the count is written
// and read back.
template <class P1>
bool operator==(const RequestParams<P1>& a, const RequestParams<P1>& b) {
    return a.param_count == b.param_count && a.param_1 == b.param_1;
}
template <class P1, class P2>
bool operator==(const RequestParams<P1, P2>& a, const RequestParams<P1, P2>& b) {
    return a.param_count == b.param_count && a.param_1 == b.param_1 && a.param_2 == b.param_2;
}

namespace {

// The name and key differ, so swapped members would be caught. DecodesAProcessingRequest expects
// the key text here to read as kOtherGuid.
const std::string kHandle =
    R"({"name":"0123ABCD-4567-89EF-FEDC-BA9876543210","key":"FFFFFFFF-0001-A000-0001-020304050607"})";
const std::string kBlock = R"({"Name":"0123ABCD-4567-89EF-FEDC-BA9876543210","DesiredAccess":"1","Attributes":"2"})";
const std::string kOption =
    R"({"ScanArchieve":"1","BackupFile":"0","AutoFixFile":"1","DeleteOnCleanFail":"0","EnableAllDocument":"1"})";
const std::string kEngine = R"({"EngineType":"7"})";

// Reads a whole request document into a default pack and returns only the code.
template <class Pack>
HRESULT ReadPack(const std::string& text) {
    Pack pack;
    return ReadRequestDocument(text.c_str(), &pack);
}

struct PackRow {
    const char* name;
    HRESULT (*read)(const std::string& text);
    std::string param1;
    // When this is empty the pack takes one parameter. In that case WhatEachPackRequires never
    // uses withoutParam2 or param2AsString, and those rows hold 0 for them.
    std::optional<std::string> param2;  // none: a one-parameter pack
    HRESULT withoutParam1;              // "param_1" left out
    HRESULT withoutParam2;              // "param_2" left out (two-parameter packs)
    HRESULT param1AsString;             // "param_1" sent as a JSON string
    HRESULT param2AsString;             // "param_2" sent as a JSON string
};

// A short name so the table rows stay readable.
constexpr HRESULT kMissing = kJsonMissingNode;

// A record parameter sent as a JSON string gives kMissing because its members cannot be found,
// while int tries to convert "text" and fails conversion. The NullResult pack succeeds whether
// param_1 is left out or sent as a string. A second parameter that is a list, or RestoreFileList,
// may be absent or a string, which is the same leniency the read-failure tests show. "2147483649"
// in CodeArray is above 2^31 but still fits in 32 bits.
const PackRow kPacks[] = {
    {"NullResult", ReadPack<RequestParams<NullResult>>, R"({"NullValue":"0"})", std::nullopt, 0, 0, 0, 0},
    {"int", ReadPack<RequestParams<int>>, R"("1")", std::nullopt, kMissing, 0, kJsonConversionFailed, 0},
    {"ScanSessionBlock", ReadPack<RequestParams<ScanSessionBlock>>, kBlock, std::nullopt, kMissing, 0, kMissing, 0},
    {"CloudScanSessionBlock", ReadPack<RequestParams<CloudScanSessionBlock>>,
     R"({"SessionBlock":)" + kBlock + R"(,"TargetID":"66052"})", std::nullopt, kMissing, 0, kMissing, 0},
    {"ScanSessionHandle", ReadPack<RequestParams<ScanSessionHandle>>, kHandle, std::nullopt, kMissing, 0, kMissing, 0},
    {"FileEngineType", ReadPack<RequestParams<FileEngineType>>, kEngine, std::nullopt, kMissing, 0, kMissing, 0},
    {"ProgressOption", ReadPack<RequestParams<ProgressOption>>, R"({"UpdateDays":"0","SampleSize":"0"})",
     std::nullopt, kMissing, 0, kMissing, 0},
    {"GlobalFilter", ReadPack<RequestParams<GlobalFilter>>,
     R"({"EnabledFilterFileSize":"1","EnabledFilterFileExt":"0","EnabledFilterFilePath":"0","FilterFileSize":"5"})",
     std::nullopt, kMissing, 0, kMissing, 0},
    {"Handle,ScanTarget", ReadPack<RequestParams<ScanSessionHandle, ScanTarget>>, kHandle,
     R"({"TargetType":"65539","TargetName":"C:\\dir","TargetId":"0"})", kMissing, kMissing, kMissing, kMissing},
    {"Handle,ScanSessionOption", ReadPack<RequestParams<ScanSessionHandle, ScanSessionOption>>, kHandle, kOption,
     kMissing, kMissing, kMissing, kMissing},
    {"Handle,ScanSignLib", ReadPack<RequestParams<ScanSessionHandle, ScanSignLib>>, kHandle,
     R"({"SignLibKey":"0123ABCD-4567-89EF-FEDC-BA9876543210","SignLibType":"1","SignPolicyType":"2"})",
     kMissing, kMissing, kMissing, kMissing},
    {"Handle,WStringArray", ReadPack<RequestParams<ScanSessionHandle, WStringArray>>, kHandle, R"(["a","b"])",
     kMissing, 0, kMissing, 0},
    {"Handle,CodeArray", ReadPack<RequestParams<ScanSessionHandle, CodeArray>>, kHandle, R"(["1","2147483649"])",
     kMissing, 0, kMissing, 0},
    {"Handle,ThreatQueryRange", ReadPack<RequestParams<ScanSessionHandle, ThreatQueryRange>>, kHandle,
     R"({"StartIndex":"0","TotalCount":"10"})", kMissing, kMissing, kMissing, kMissing},
    {"Handle,ScanLaunchWay", ReadPack<RequestParams<ScanSessionHandle, ScanLaunchWay>>, kHandle,
     R"({"LauchWay":"2","Extra":"0"})", kMissing, kMissing, kMissing, kMissing},
    {"Handle,ThreatProcessRequest", ReadPack<RequestParams<ScanSessionHandle, ThreatProcessRequest>>, kHandle,
     R"({"ClearAllThread":"0","ProcessRequest":"0"})", kMissing, kMissing, kMissing, kMissing},
    {"Handle,ThreatProcessQuery", ReadPack<RequestParams<ScanSessionHandle, ThreatProcessQuery>>, kHandle,
     R"({"QueryProcess":"1"})", kMissing, kMissing, kMissing, kMissing},
    {"Handle,RestoreFileList", ReadPack<RequestParams<ScanSessionHandle, RestoreFileList>>, kHandle,
     R"({"FileIndexList":["2"]})", kMissing, 0, kMissing, 0},
    {"FileEngineType,ScanSessionOption", ReadPack<RequestParams<FileEngineType, ScanSessionOption>>, kEngine, kOption,
     kMissing, kMissing, kMissing, kMissing},
};

// {"root":{"request":{...}}} with the given members (each already "name":value).
std::string Request(const std::string& members) { return R"({"root":{"request":{)" + members + "}}}"; }

// Joins the given members with commas, and a nullopt leaves that member out. The count is raw
// JSON, so a caller can send an unquoted number. param_2 is added only when the row has a second
// parameter and the caller supplies one, so one-parameter packs ignore that argument.
std::string Members(const PackRow& row, const std::optional<std::string>& count,
                    const std::optional<std::string>& param1, const std::optional<std::string>& param2) {
    std::string text;
    auto add = [&text](const char* name, const std::string& value) {
        if (!text.empty()) text += ",";
        text += std::string("\"") + name + "\":" + value;
    };
    if (count) add("param_count", *count);
    if (param1) add("param_1", *param1);
    if (row.param2 && param2) add("param_2", *param2);
    return text;
}

// Each row is first read whole and must give 0. It is then varied one piece at a time against the
// codes in the row.
TEST(RequestPack, WhatEachPackRequires) {
    for (const PackRow& row : kPacks) {
        SCOPED_TRACE(row.name);
        const std::string count = row.param2 ? R"("2")" : R"("1")";
        const auto check = [&row](const std::string& text, HRESULT expected) {
            EXPECT_EQ(row.read(text), expected) << text;
        };
        check(Request(Members(row, count, row.param1, row.param2)), 0);
        // Every pack requires "request" and its "param_count" first.
        check(R"({"root":{"other":{}}})", kMissing);
        check(R"({"root":{"request":"text"}})", kMissing);
        check(Request(""), kMissing);
        check(Request(Members(row, std::nullopt, row.param1, row.param2)), kMissing);
        // A JSON number for the count gives kJsonNotString, and "x" fails conversion, just as
        // record members do.
        check(Request(Members(row, std::string("2"), row.param1, row.param2)), kJsonNotString);
        check(Request(Members(row, std::string(R"("x")"), row.param1, row.param2)), kJsonConversionFailed);
        // The count is converted but never examined.
        for (const char* odd : {R"("0")", R"("7")", R"("-1")", R"(" 2 and more")"}) {
            check(Request(Members(row, std::string(odd), row.param1, row.param2)), 0);
        }
        check(Request(Members(row, count, std::nullopt, row.param2)), row.withoutParam1);
        check(Request(Members(row, count, std::string(R"("text")"), row.param2)), row.param1AsString);
        if (row.param2) {
            check(Request(Members(row, count, row.param1, std::nullopt)), row.withoutParam2);
            check(Request(Members(row, count, row.param1, std::string(R"("text")"))), row.param2AsString);
        }
        // Members nobody names are ignored ("param_2" of a one-parameter pack too),
        // whatever the base member is called.
        const std::string extra = row.param2 ? R"(,"param_3":"3")" : R"(,"param_2":{},"param_3":"3")";
        // The extra members sit at three levels: inside request, beside request, and beside the
        // base member. None of them may cause a failure.
        check(R"({"base":{"request":{)" + Members(row, count, row.param1, row.param2) + extra +
                  R"(},"more":1},"zzz":null})",
              0);
    }
}

// One complete decode. The count arrives as 2, the key as kOtherGuid, and the index list keeps its
// order, 3 then 1.
TEST(RequestPack, DecodesAProcessingRequest) {
    RequestParams<ScanSessionHandle, ThreatProcessRequest> pack;
    const std::string text = Request(R"("param_count":"2","param_1":)" + kHandle +
                                     R"(,"param_2":{"ClearAllThread":"0","ProcessRequest":"1","ThreatIndexList":["3","1"]})");
    ASSERT_EQ(ReadRequestDocument(text.c_str(), &pack), 0);
    EXPECT_EQ(pack.param_count, 2);
    EXPECT_TRUE(IsEqualGUID(pack.param_1.key, kOtherGuid));
    EXPECT_EQ(pack.param_2.ClearAllThread, 0);
    EXPECT_EQ(pack.param_2.ProcessRequest, 1u);
    EXPECT_EQ(pack.param_2.ThreatIndexList, (ULongArray{3, 1}));
}

// A failed read leaves the members after the failing one in their initial state.
TEST(RequestPack, StopsAtTheFirstFailure) {
    // The count "x" fails before either parameter is read. That shows param_count is read first,
    // so the valid handle and target are never stored.
    RequestParams<ScanSessionHandle, ScanTarget> pack;
    const std::string text = Request(R"("param_count":"x","param_1":)" + kHandle +
                                     R"(,"param_2":{"TargetType":"1","TargetName":"n","TargetId":"2"})");
    ASSERT_EQ(ReadRequestDocument(text.c_str(), &pack), kJsonConversionFailed);
    EXPECT_TRUE(IsEqualGUID(pack.param_1.key, GUID{}));
    EXPECT_EQ(pack.param_2.TargetType, 0u);
}

template <class Pack>
class RequestPackRoundTrip : public ::testing::Test {};

// The null pointer cast to TypeParam* chooses the overload for a one- or two-parameter pack.
// param_count keeps the value the pack starts with, and that is the value the round-trip test
// expects to see written.
template <class P1>
RequestParams<P1> SamplePack(RequestParams<P1>*) {
    RequestParams<P1> pack;
    pack.param_1 = Sample<P1>();
    return pack;
}
template <class P1, class P2>
RequestParams<P1, P2> SamplePack(RequestParams<P1, P2>*) {
    RequestParams<P1, P2> pack;
    pack.param_1 = Sample<P1>();
    pack.param_2 = Sample<P2>();
    return pack;
}

using Packs = ::testing::Types<
    RequestParams<NullResult>, RequestParams<int>, RequestParams<ScanSessionBlock>,
    RequestParams<CloudScanSessionBlock>, RequestParams<ScanSessionHandle>, RequestParams<FileEngineType>,
    RequestParams<ProgressOption>, RequestParams<GlobalFilter>, RequestParams<ScanSessionHandle, ScanTarget>,
    RequestParams<ScanSessionHandle, ScanSessionOption>, RequestParams<ScanSessionHandle, ScanSignLib>,
    RequestParams<ScanSessionHandle, WStringArray>, RequestParams<ScanSessionHandle, CodeArray>,
    RequestParams<ScanSessionHandle, ThreatQueryRange>, RequestParams<ScanSessionHandle, ScanLaunchWay>,
    RequestParams<ScanSessionHandle, ThreatProcessRequest>, RequestParams<ScanSessionHandle, ThreatProcessQuery>,
    RequestParams<ScanSessionHandle, RestoreFileList>, RequestParams<FileEngineType, ScanSessionOption>>;
TYPED_TEST_SUITE(RequestPackRoundTrip, Packs);

TYPED_TEST(RequestPackRoundTrip, ASentPackReadsBackTheSame) {
    const TypeParam sent = SamplePack(static_cast<TypeParam*>(nullptr));
    std::string text;
    ASSERT_EQ(WriteRequestDocument(sent, &text), 0);
    // The writer puts param_count last, as a quoted decimal string, followed by the braces that
    // close request, root and the document. Only that suffix is checked.
    const std::string expectedCount =
        std::string(R"("param_count":")") + std::to_string(sent.param_count) + R"("}}})";
    EXPECT_EQ(text.substr(text.size() - expectedCount.size()), expectedCount) << text;
    TypeParam read;
    // Reset so the comparison shows the reader set the count itself rather than keeping the pack's
    // starting value.
    read.param_count = 0;
    ASSERT_EQ(ReadRequestDocument(text.c_str(), &read), 0) << text;
    EXPECT_TRUE(read == sent) << text;
}

}  // namespace
}  // namespace zel
