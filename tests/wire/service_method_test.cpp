// Every one of the 44 methods through Dispatch: its path, its slot, the arguments it
// receives from the smallest request that reads, and its answer byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/dispatch_fixture.h"
#include "ipc/method_table.h"
#include "base/result_codes.h"
#include "wire/service_methods.h"

namespace zel::test {
namespace {

// The table slot that a pointer to a virtual member names (the ABI keeps 1 + the byte
// offset of the slot in the pointer's first word).
template <class MemberPointer>
int SlotOf(MemberPointer member) {
    struct Representation {
        uintptr_t function;
        ptrdiff_t adjustment;
    };
    // If a member pointer were not exactly two words, the memcpy below would read past it or miss
    // part of it, so the build stops here instead.
    static_assert(sizeof(MemberPointer) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &member, sizeof representation);
    // An odd first word marks a virtual member; a non-virtual one holds a function address and
    // would yield a meaningless slot.
    EXPECT_EQ(representation.function & 1, 1u) << "not a virtual member";
    // For example, with 8-byte pointers slot 3 sits at byte offset 24, the word holds 25, and (25
    // - 1) / 8 gives 3.
    return static_cast<int>((representation.function - 1) / sizeof(void*));
}

// Each method's interface and slot as the interface headers declare them, in the order of
// the registration list.
std::vector<std::pair<std::string, std::pair<Service, int>>> DeclaredMethods() {
    // ZEL_SERVICE_METHODS expands one entry macro per method and picks the scan or control macro
    // by interface, so this list follows the registration order and each slot is taken from its
    // own interface.
    return {
#define ZEL_SCAN_ENTRY(Method) {#Method, {Service::kScan, SlotOf(&IZelScanService::Method)}},
#define ZEL_CONTROL_ENTRY(Method) {#Method, {Service::kControl, SlotOf(&IZelScanServiceControl::Method)}},
        ZEL_SERVICE_METHODS(ZEL_SCAN_ENTRY, ZEL_CONTROL_ENTRY)
#undef ZEL_SCAN_ENTRY
#undef ZEL_CONTROL_ENTRY
    };
}

TEST(ServiceMethodListTest, RegistrationOrderInterfacesAndSlotsAreTheTable) {
    const auto declared = DeclaredMethods();
    const auto& rows = ServiceMethodRows();
    // Both lists must hold exactly 44 entries before the index-wise comparison below, so that
    // declared[i] cannot run past its end.
    ASSERT_EQ(declared.size(), 44u);
    ASSERT_EQ(rows.size(), 44u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(declared[i].first, rows[i].method) << "row " << i + 1;
        EXPECT_EQ(declared[i].second.first, rows[i].service) << rows[i].method;
        EXPECT_EQ(declared[i].second.second, rows[i].slot) << rows[i].method;
    }
}

class ServiceMethodTest : public DispatchFixture, public ::testing::WithParamInterface<ServiceMethodRow> {};

TEST_P(ServiceMethodTest, IsRegisteredUnderItsOwnServiceNameOnly) {
    const ServiceMethodRow& row = GetParam();
    // The same request sent under the other interface's path must be refused as unknown, and
    // neither the provider nor the answer sink may be reached.
    EXPECT_EQ(Send(PathUnderOtherService(row), RequestText(SmallestRequestBase(row))), kUnknownRequestPath);
    EXPECT_EQ(sink_.calls, 0);
    EXPECT_TRUE(provider_.calls.empty());
}

TEST_P(ServiceMethodTest, TheSmallestRequestCallsTheMethodWithItsArgumentsAndAnswersItsResult) {
    const ServiceMethodRow& row = GetParam();
    provider_.answerResult = row.result != nullptr ? row.result : "";

    ASSERT_EQ(Send(PathOf(row), RequestText(SmallestRequestBase(row))), 0);

    ASSERT_EQ(provider_.calls.size(), 1u);
    EXPECT_EQ(provider_.calls[0].method, row.method);
    // Comparing parsed JSON makes the member order and spacing of the recorded arguments
    // irrelevant; the raw text is printed on failure.
    EXPECT_EQ(ParseJson(provider_.calls[0].arguments), DecodedOf(row)) << provider_.calls[0].arguments;
    EXPECT_EQ(provider_.bindingFailure, 0);
    ASSERT_EQ(sink_.calls, 1);
    const Json::Value result = ResultOf(row);
    EXPECT_EQ(sink_.answer, ExpectedAnswer(0, &result));
    EXPECT_EQ(sink_.answer.back(), '\n');
    EXPECT_TRUE(sink_.terminatedAfterLength) << "the length counts no terminator";
}

TEST_P(ServiceMethodTest, AFailingMethodAnswersItsCodeWithoutAResult) {
    const ServiceMethodRow& row = GetParam();
    // Code 3 makes the method fail. The scripted result is still set, so the check shows that the
    // answer drops it rather than merely having nothing to send.
    provider_.answerCode = 3;
    provider_.answerResult = row.result != nullptr ? row.result : "";

    ASSERT_EQ(Send(PathOf(row), RequestText(SmallestRequestBase(row))), 0);

    EXPECT_EQ(provider_.calls.size(), 1u);
    ASSERT_EQ(sink_.calls, 1);
    EXPECT_EQ(sink_.answer, ExpectedAnswer(3));
}

TEST_P(ServiceMethodTest, ANegativeMethodCodeTravelsAsSignedDecimalText) {
    const ServiceMethodRow& row = GetParam();
    // 0x80004005 has the high bit set, so as a signed HRESULT it is -2147467259, which must appear
    // quoted as decimal text, not as hex or as unsigned.
    provider_.answerCode = static_cast<HRESULT>(0x80004005);

    ASSERT_EQ(Send(PathOf(row), RequestText(SmallestRequestBase(row))), 0);

    ASSERT_EQ(sink_.calls, 1);
    EXPECT_NE(sink_.answer.find("\"error_code\" : \"-2147467259\""), std::string::npos) << sink_.answer;
    EXPECT_EQ(sink_.answer.find("result"), std::string::npos);
}

TEST_P(ServiceMethodTest, AnOutOfMemoryInTheMethodBecomesDispatchsCodeAndNothingIsSent) {
    const ServiceMethodRow& row = GetParam();
    provider_.throwOutOfMemory = true;

    // The exception must not escape Dispatch: Dispatch returns 0x8007000E, sends no answer and
    // leaves no request context set for a later call.
    EXPECT_EQ(Send(PathOf(row), RequestText(SmallestRequestBase(row))), static_cast<HRESULT>(0x8007000E));

    EXPECT_EQ(sink_.calls, 0);
    EXPECT_EQ(CurrentRequestContext(), nullptr);
}

// Each instance is named after its method, which is a plain identifier and therefore a valid test
// name.
INSTANTIATE_TEST_SUITE_P(AllMethods, ServiceMethodTest, ::testing::ValuesIn(ServiceMethodRows()),
                         [](const ::testing::TestParamInfo<ServiceMethodRow>& info) { return info.param.method; });

TEST_F(DispatchFixture, ANoParameterRequestWithAnyCountAndNoParam1CallsTheMethod) {
    // A method without parameters ignores param_count, even a negative one, as long as no param_1
    // is given.
    for (const char* count : {"0", "1", "2", "7", "-1"}) {
        provider_.calls.clear();
        const std::string request = std::string("{\"base\":{\"request\":{\"param_count\":\"") + count + "\"}}}";
        ASSERT_EQ(Send(PathOf(RowOf("StartUpdateEngine")), request), 0) << count;
        ASSERT_EQ(provider_.calls.size(), 1u) << count;
        EXPECT_EQ(provider_.calls[0].method, "StartUpdateEngine");
    }
}

TEST_F(DispatchFixture, AOneParameterRequestIgnoresAParam2AndMembersOfOtherNames) {
    const ServiceMethodRow& row = RowOf("CloseScanSession");
    Json::Value base = SmallestRequestBase(row);
    // A param_2, an unknown member inside param_1 and a sibling of request are all added; the
    // decoded arguments must still equal those of the bare request.
    base["request"]["param_2"] = ParseJson("{\"TargetType\":\"x\"}");
    base["request"]["param_1"]["extra"] = 5;
    base["other"] = "ignored";
    ASSERT_EQ(Send(PathOf(row), RequestText(base)), 0);
    ASSERT_EQ(provider_.calls.size(), 1u);
    EXPECT_EQ(ParseJson(provider_.calls[0].arguments), DecodedOf(row));
}

// Requests on many threads at once: each answer is its own request's.
TEST_F(DispatchFixture, ConcurrentRequestsEachGetTheirOwnAnswer) {
    const auto& rows = ServiceMethodRows();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // The 8 × 40 requests cycle through the rows; for example, thread 1 at i = 5 takes
                // row 45 % 44 = 1.
                const ServiceMethodRow& row = rows[(t * 40 + i) % rows.size()];
                if (row.result != nullptr) continue;  // the shared provider scripts no result
                // Each request gets its own sink, and each thread counts into its own slot of
                // mismatches, so no two threads write the same counter.
                RecordingSink sink;
                IZelRequestDispatch* dispatch = &provider_;
                const std::string path = PathOf(row);
                const std::string request = RequestText(SmallestRequestBase(row));
                const HRESULT hr = dispatch->Dispatch(path.c_str(), request.c_str(), &sink, nullptr);
                const Json::Value nullResult = ResultOf(row);
                if (hr != 0 || sink.calls != 1 || sink.answer != ExpectedAnswer(0, &nullResult)) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zel::test
