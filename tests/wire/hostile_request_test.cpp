// Outside input on every one of the 44 paths: whatever the request text holds, the
// handler answers a complete envelope with the archive's code, the method is not called
// and Dispatch returns 0.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "support/dispatch_fixture.h"
#include "support/hostile_texts.h"
#include "base/result_codes.h"

namespace zel::test {
namespace {

// Accepts an optional leading '-' followed by digits only. "12" and "-3" pass, while "" and "1a"
// do not. "-" alone passes, because no digit is ever checked.
bool IsDecimalText(const std::string& text) {
    if (text.empty()) return false;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// what names the change in failure messages; base is the whole altered request; code is the answer
// expected for it.
struct Mutation {
    std::string what;
    Json::Value base;
    HRESULT code;
};

// Every member of the smallest request, removed or replaced by each wrong kind of value.
// Every member there is required, so each alone fails the read with its own code. `node`
// lies inside `base`; each change is undone once the altered copy is taken.
void CollectMutations(const Json::Value& base, Json::Value* node, const std::string& path,
                      std::vector<Mutation>* mutations) {
    // Each change is made in place on node, copied out through base, then undone by assigning
    // original back. jsoncpp keeps object members in name order, so a removed member that is
    // restored prints where it was.
    for (const std::string& name : node->getMemberNames()) {
        const std::string where = path + "/" + name;
        const Json::Value original = (*node)[name];
        auto add = [&](const std::string& what, HRESULT code, const Json::Value* replacement) {
            if (replacement == nullptr) {
                node->removeMember(name);
            } else {
                (*node)[name] = *replacement;
            }
            mutations->push_back({where + " " + what, base, code});
            (*node)[name] = original;
        };
        const std::vector<std::pair<std::string, Json::Value>> wrongKinds = {
            {"as a number", Json::Value(1)},
            {"as true", Json::Value(true)},
            {"as null", Json::Value(Json::nullValue)},
            {"as an object", Json::Value(Json::objectValue)},
            {"as an array", Json::Value(Json::arrayValue)},
            {"as text", Json::Value("text")}};
        // Every member gets one removal. A string member also gets the five non-string kinds, each
        // expecting kJsonNotString ("as text" is skipped), plus "x" when its text is decimal.
        add("removed", kJsonMissingNode, nullptr);
        if (original.isString()) {
            for (const auto& [what, value] : wrongKinds) {
                if (!value.isString()) add(what, kJsonNotString, &value);
            }
            if (IsDecimalText(original.asString())) {
                const Json::Value notANumber("x");
                add("as non-numeric text", kJsonConversionFailed, &notANumber);
            }
        } else if (original.isObject()) {
            // A record that is no object reads as if its every member were absent.
            for (const auto& [what, value] : wrongKinds) add(what, kJsonMissingNode, &value);
            CollectMutations(base, &(*node)[name], where, mutations);
        }
    }
}

// Paths start at "request", so failure messages read like "request/param_1 removed".
std::vector<Mutation> MutationsOf(const ServiceMethodRow& row) {
    Json::Value base = SmallestRequestBase(row);
    std::vector<Mutation> mutations;
    CollectMutations(base, &base["request"], "request", &mutations);
    return mutations;
}

// Walks slash-separated names from node, creating null members where none exist: "a/b" answers
// node["a"]["b"]. A trailing slash ends on an empty name.
Json::Value* MemberAt(Json::Value* node, const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        node = &(*node)[name];
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return node;
}

class HostileRequestTest : public DispatchFixture, public ::testing::WithParamInterface<ServiceMethodRow> {
protected:
    // Sends the text and expects the error answer with `code`, no call and 0 from Dispatch.
    void ExpectRefused(const std::string& what, const std::string& text, HRESULT code) {
        // The sink and recorded calls are reset so that each send is judged alone.
        sink_ = RecordingSink();
        provider_.calls.clear();
        ASSERT_EQ(Send(PathOf(GetParam()), text), 0) << what;
        EXPECT_TRUE(provider_.calls.empty()) << what;
        ASSERT_EQ(sink_.calls, 1) << what;
        EXPECT_EQ(sink_.answer, ExpectedAnswer(code)) << what;
    }

    // Sends the base and expects the method to be called once; returns what it received.
    Json::Value ExpectCalled(const std::string& what, const Json::Value& base) {
        sink_ = RecordingSink();
        provider_.calls.clear();
        EXPECT_EQ(Send(PathOf(GetParam()), RequestText(base)), 0) << what;
        EXPECT_EQ(sink_.calls, 1) << what;
        // When the call count is not one, the failure is recorded and a null value is returned, so
        // the caller's comparison fails too.
        if (provider_.calls.size() != 1) {
            ADD_FAILURE() << what << ": the method was called " << provider_.calls.size() << " times";
            return Json::Value();
        }
        return ParseJson(provider_.calls[0].arguments);
    }
};

TEST_P(HostileRequestTest, TextsThatDoNotReadAnswerTheArchivesCode) {
    for (const HostileText& hostile : HostileTexts()) ExpectRefused(hostile.what, hostile.text, hostile.code);

    // A null request text goes straight through the dispatch interface and must answer
    // kJsonParseFailed.
    IZelRequestDispatch* dispatch = &provider_;
    sink_ = RecordingSink();
    ASSERT_EQ(dispatch->Dispatch(PathOf(GetParam()).c_str(), nullptr, &sink_, nullptr), 0);
    EXPECT_EQ(sink_.answer, ExpectedAnswer(kJsonParseFailed)) << "no request text";
    EXPECT_TRUE(provider_.calls.empty());
}

TEST_P(HostileRequestTest, EachMemberMissingOrOfAWrongKindAnswersItsCode) {
    const std::vector<Mutation> mutations = MutationsOf(GetParam());
    // With no mutations, the loop would pass without checking anything.
    ASSERT_FALSE(mutations.empty());
    for (const Mutation& mutation : mutations) {
        ExpectRefused(mutation.what, RequestText(mutation.base), mutation.code);
    }
}

TEST_P(HostileRequestTest, AHugeListIsReadWholeOrRefusedByItsBadElement) {
    const ServiceMethodRow& row = GetParam();
    constexpr int kHugeCount = 100000;
    // A row without a sequence gets its list under the name "ignored". The method must never see
    // it: it is called with the same value as for the smallest request.
    const std::string path = row.sequence != nullptr ? row.sequence : "ignored";
    const Json::Value element = ParseJson(row.element != nullptr ? row.element : "\"unread\"");
    Json::Value base = SmallestRequestBase(row);
    Json::Value* list = MemberAt(&base["request"], path);
    *list = Json::Value(Json::arrayValue);
    for (int i = 0; i < kHugeCount; ++i) list->append(element);

    const Json::Value received = ExpectCalled("a huge list", base);
    if (row.sequence != nullptr) {
        // MemberAt takes a pointer it may add to, so the received value is copied first.
        Json::Value copy = received;
        EXPECT_EQ(MemberAt(&copy, path)->size(), static_cast<Json::ArrayIndex>(kHugeCount));
    } else {
        EXPECT_EQ(received, DecodedOf(row)) << "a member no record names is not read";
        return;
    }

    // The added 5 becomes the last of 100001 elements. Refusing it with kJsonNotString shows that
    // the whole list is read.
    list->append(Json::Value(5));
    ExpectRefused("a bad last element", RequestText(base), kJsonNotString);
    if (IsDecimalText(element.asString())) {
        (*list)[kHugeCount] = "x";
        ExpectRefused("a non-numeric last element", RequestText(base), kJsonConversionFailed);
    }
}

// Each instance is named after its row's method.
INSTANTIATE_TEST_SUITE_P(AllMethods, HostileRequestTest, ::testing::ValuesIn(ServiceMethodRows()),
                         [](const ::testing::TestParamInfo<ServiceMethodRow>& info) { return info.param.method; });

// The methods whose request may carry a sequence.
std::vector<ServiceMethodRow> RowsWithSequences() {
    std::vector<ServiceMethodRow> rows;
    for (const ServiceMethodRow& row : ServiceMethodRows()) {
        if (row.sequence != nullptr) rows.push_back(row);
    }
    return rows;
}

using SequenceRequestTest = HostileRequestTest;

TEST_P(SequenceRequestTest, ASequenceThatIsAbsentNullOrNoArrayReadsAsEmpty) {
    const ServiceMethodRow& row = GetParam();
    // A null, text, a number, an object or an empty array in place of the sequence must each
    // decode as the smallest request does.
    for (const char* value : {"null", "\"text\"", "7", "{}", "[]"}) {
        Json::Value base = SmallestRequestBase(row);
        *MemberAt(&base["request"], row.sequence) = ParseJson(value);
        EXPECT_EQ(ExpectCalled(value, base), DecodedOf(row)) << value;
    }
}

INSTANTIATE_TEST_SUITE_P(MethodsWithSequences, SequenceRequestTest, ::testing::ValuesIn(RowsWithSequences()),
                         [](const ::testing::TestParamInfo<ServiceMethodRow>& info) { return info.param.method; });

}  // namespace
}  // namespace zel::test
