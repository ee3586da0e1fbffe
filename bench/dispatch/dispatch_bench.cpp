// One "QueryScanSessionStatus" request through Dispatch (path lookup, parse, pack, the
// method filling a typical status, answer, styled print, sink) against the floor of the
// same work done by hand on bare jsoncpp, on one thread and on eight at once (rates are
// totals over the threads). Compare Dispatch with BareJsoncpp at the same thread count,
// and each at eight threads with itself at one.
#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/utf_buffers.h"
#include "test_scan_provider.h"
#include "wire/method_registrations.h"

namespace zel {
namespace {

const char kRequest[] =
    "{\"root\":{\"request\":{\"param_1\":{\"key\":\"FFEEDDCC-BBAA-9988-7766-554433221100\","
    "\"name\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"},\"param_count\":\"1\"}}}";

void FillTypicalStatus(ScanSessionStatus* status) {
    status->CurrentTarget.TargetType = 1;
    status->CurrentTarget.TargetName = L"C:\\Windows\\System32\\drivers\\etc\\hosts";
    status->CurrentTarget.TargetId = 3;
    status->SessionStatus = 2;
    status->TotalQuantity = 183204;
    status->FinishedQuantity = 41877;
    status->FindThread = 3;
    status->ProcessSucced = 1;
    status->FoundedThreatsQuantity[1] = 2;
    status->FoundedThreatsQuantity[4] = 1;
    status->SessionStartTime = 1765791000;
    status->SessionCurrentTime = 1765791342;
    status->SessionEndTime = 0;
    status->ErrCode = 0;
}

class StatusProvider : public test::TestScanProvider {
public:
    HRESULT STDMETHODCALLTYPE QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                     ScanSessionStatus* status) override {
        benchmark::DoNotOptimize(handle->key.Data1);
        FillTypicalStatus(status);
        return 0;
    }
};

struct CountingSink : ResponseSink {
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        benchmark::DoNotOptimize(text);
        answered += bytes;
        return 0;
    }
    uint64_t answered = 0;
};

std::string StatusPath() {
    const Utf16ToUtf8Buffer service(GetScanServiceName());
    return std::string("/") + service.Text() + "/QueryScanSessionStatus";
}

void Dispatch_QueryScanSessionStatus(benchmark::State& state) {
    RegisterServiceMethods();
    static StatusProvider provider;
    IZelRequestDispatch* dispatch = &provider;
    const std::string path = StatusPath();
    CountingSink sink;
    for (auto _ : state) {
        if (dispatch->Dispatch(path.c_str(), kRequest, &sink, nullptr) != 0) state.SkipWithError("dispatch failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(sink.answered));
}

// The floor: parse the request, take the handle's texts, fill the status, build the same
// answer document and print it styled, by hand.
std::string Decimal(uint64_t value) { return std::to_string(value); }

void BareJsoncpp_QueryScanSessionStatus(benchmark::State& state) {
    CountingSink sink;
    for (auto _ : state) {
        Json::Value request;
        Json::Reader reader;
        if (!reader.parse(kRequest, request, true)) state.SkipWithError("parse failed");
        const Json::Value& handle = (*request.begin())["request"]["param_1"];
        benchmark::DoNotOptimize(handle["name"].asCString());
        benchmark::DoNotOptimize(handle["key"].asCString());

        ScanSessionStatus status;
        FillTypicalStatus(&status);

        Json::Value answer;
        Json::Value& root = answer["root"];
        root["error"]["error_code"] = "0";
        root["error"]["error_msg"] = "";
        Json::Value& result = root["result"];
        Json::Value& target = result["CurrentTarget"];
        target["TargetType"] = Decimal(status.CurrentTarget.TargetType);
        const Utf16ToUtf8Buffer name(status.CurrentTarget.TargetName.c_str());
        target["TargetName"] = name.Text();
        target["TargetId"] = Decimal(status.CurrentTarget.TargetId);
        result["SessionStatus"] = Decimal(status.SessionStatus);
        result["TotalQuantity"] = Decimal(status.TotalQuantity);
        result["FinishedQuantity"] = Decimal(status.FinishedQuantity);
        result["FindThread"] = Decimal(status.FindThread);
        result["ProcessSucced"] = Decimal(status.ProcessSucced);
        Json::Value& found = result["FoundedThreatsQuantity"];
        for (const auto& [type, count] : status.FoundedThreatsQuantity) found[std::to_string(type)] = Decimal(count);
        result["SessionStartTime"] = std::to_string(status.SessionStartTime);
        result["SessionCurrentTime"] = std::to_string(status.SessionCurrentTime);
        result["SessionEndTime"] = std::to_string(status.SessionEndTime);
        result["ErrCode"] = std::to_string(status.ErrCode);

        const std::string text = Json::StyledWriter().write(answer);
        sink.Respond(text.c_str(), static_cast<uint32_t>(text.size()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(sink.answered));
}

// The allocator's own scaling, for reading the eight-thread figures: the allocations and
// releases of small strings that a request of this size makes, and nothing else.
void SmallAllocations(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<std::string>> strings;
        strings.reserve(100);
        for (int i = 0; i < 100; ++i) strings.push_back(std::make_unique<std::string>(24, 'x'));
        benchmark::DoNotOptimize(strings.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SmallAllocations)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BareJsoncpp_QueryScanSessionStatus)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Dispatch_QueryScanSessionStatus)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
