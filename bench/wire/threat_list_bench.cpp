// Writing and reading a large extended file-threat answer (10,000 threats, 20 files
// each) through JsonArchive, against the same document built and read by hand on a bare
// Json::Value, interleaved in the same run.
//
// The hand-written code comes in two forms: the floor, with plain conversions
// (std::to_string, strtoll, one Win32 UTF-8 call per string into a buffer of the largest
// size the string can take), and one with the JSON layer's scalar converters, which
// separates the cost of the archive's frames and binders from the cost of the conversions
// themselves.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support/interleaved_ratio.h"
#include "json/json_value_convert.h"
#include "wire/threat_binders.h"

namespace zel {
namespace {

constexpr int kThreats = 10000;
constexpr int kFilesPerThreat = 20;

FileVirusThreatInfoExArray MakeThreats() {
    FileVirusThreatInfoExArray threats(kThreats);
    for (int i = 0; i < kThreats; ++i) {
        FileVirusThreatInfoEx& threat = threats[i];
        const std::wstring container =
            L"C:\\Users\\Public\\Downloads\\archive_" + std::to_wstring(i) + L".zip";
        threat.FoundThreatIndex = i;
        threat.ThreatId = 0x10000 + i;
        threat.FileInWrapper = true;
        threat.FileFullPath = container;
        threat.VirusDesciption = L"Trojan.Win32.Generic.abcd";
        threat.Result = kStatusQuarantined;
        threat.ErrCode = static_cast<int>(0xE0E60001);
        threat.ThreatType = 3;
        threat.ThreatCheckingType = 1;
        for (int f = 0; f < kFilesPerThreat; ++f) {
            VirtualFileResultEx& file = threat.VirtualFiles.emplace_back();
            file.FileName = L"member_" + std::to_wstring(f) + L".exe";
            file.FullPath = container + L">>" + file.FileName;
            file.ThreatName = threat.VirusDesciption;
            file.Result = kStatusQuarantined;
            file.ThreatType = 3;
            file.ThreatCheckingType = 1;
        }
    }
    return threats;
}

const FileVirusThreatInfoExArray& Threats() {
    static const FileVirusThreatInfoExArray threats = MakeThreats();
    return threats;
}

// --- Conversions of the hand-written code ---

struct PlainConversions {
    template <class Number>
    static void Write(Json::Value& target, Number value) { target = std::to_string(value); }
    static void Write(Json::Value& target, bool value) { target = value ? "1" : "0"; }
    // Each UTF-16 unit takes at most three UTF-8 bytes.
    static void Write(Json::Value& target, const std::wstring& text) {
        thread_local std::string utf8;
        utf8.resize(text.size() * 3);
        const int bytes = text.empty() ? 0
                                       : WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                             &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
        target = Json::Value(utf8.data(), utf8.data() + bytes);
    }

    template <class Number>
    static bool Read(const Json::Value& source, Number* value) {
        if (!source.isString()) return false;
        char* end = nullptr;
        const long long parsed = std::strtoll(source.asCString(), &end, 10);
        if (end == source.asCString()) return false;
        *value = static_cast<Number>(parsed);
        return true;
    }
    static bool Read(const Json::Value& source, bool* value) {
        int number = 0;
        if (!Read(source, &number) || (number != 0 && number != 1)) return false;
        *value = number == 1;
        return true;
    }
    // A UTF-8 text never has more UTF-16 units than bytes.
    static bool Read(const Json::Value& source, std::wstring* text) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!source.getString(&begin, &end)) return false;
        const int size = static_cast<int>(end - begin);
        text->resize(size);
        const int units = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, begin, size, &(*text)[0], size);
        text->resize(units);
        return true;
    }
};

struct LayerConversions {
    static void Write(Json::Value& target, unsigned long value) { JsonValueFromULong(target, value); }
    static void Write(Json::Value& target, unsigned int value) { JsonValueFromULong(target, value); }
    static void Write(Json::Value& target, int value) { JsonValueFromInt(target, value); }
    static void Write(Json::Value& target, bool value) { JsonValueFromBool(target, value); }
    static void Write(Json::Value& target, const std::wstring& text) { JsonValueFromWString(target, text); }

    static bool Read(const Json::Value& source, unsigned long* value) { return JsonValueToULong(source, value) == 0; }
    static bool Read(const Json::Value& source, unsigned int* value) { return JsonValueToUInt(source, value) == 0; }
    static bool Read(const Json::Value& source, int* value) { return JsonValueToInt(source, value) == 0; }
    static bool Read(const Json::Value& source, bool* value) { return JsonValueToBool(source, value) == 0; }
    static bool Read(const Json::Value& source, std::wstring* text) { return JsonValueToWString(source, text) == 0; }
};

// --- The document by hand ---

template <class Convert>
void BuildByHand(const FileVirusThreatInfoExArray& threats, Json::Value* root) {
    *root = Json::Value(Json::objectValue);
    Json::Value& result = (*root)["root"]["result"];
    result = Json::Value(Json::arrayValue);
    for (const FileVirusThreatInfoEx& threat : threats) {
        Json::Value& t = result.append(Json::Value(Json::objectValue));
        Convert::Write(t["FoundThreatIndex"], threat.FoundThreatIndex);
        Convert::Write(t["ThreatId"], threat.ThreatId);
        Convert::Write(t["FileInWrapper"], threat.FileInWrapper);
        Convert::Write(t["FileFullPath"], threat.FileFullPath);
        Convert::Write(t["VirusDesciption"], threat.VirusDesciption);
        Convert::Write(t["Result"], threat.Result);
        Convert::Write(t["ErrCode"], threat.ErrCode);
        Json::Value& files = t["VirtualFiles"];
        files = Json::Value(Json::arrayValue);
        for (const VirtualFileResultEx& file : threat.VirtualFiles) {
            Json::Value& v = files.append(Json::Value(Json::objectValue));
            Convert::Write(v["FileName"], file.FileName);
            Convert::Write(v["FullPath"], file.FullPath);
            Convert::Write(v["ThreatName"], file.ThreatName);
            Convert::Write(v["Result"], file.Result);
            Convert::Write(v["ThreatType"], file.ThreatType);
            Convert::Write(v["ThreatCheckingType"], file.ThreatCheckingType);
        }
        Convert::Write(t["ThreatType"], threat.ThreatType);
        Convert::Write(t["ThreatCheckingType"], threat.ThreatCheckingType);
    }
}

// A required member, as a careful hand-written reader takes it.
template <class Convert, class T>
bool ReadMember(const Json::Value& object, const char* name, T* value) {
    if (!object.isObject()) return false;
    const Json::Value* member = object.find(name, name + std::strlen(name));
    return member != nullptr && Convert::Read(*member, value);
}

template <class Convert>
bool ReadByHand(const Json::Value& root, FileVirusThreatInfoExArray* threats) {
    threats->clear();
    const Json::Value& result = root["root"]["result"];
    if (!result.isArray()) return true;
    for (const Json::Value& t : result) {
        FileVirusThreatInfoEx& threat = threats->emplace_back();
        if (!ReadMember<Convert>(t, "FoundThreatIndex", &threat.FoundThreatIndex) ||
            !ReadMember<Convert>(t, "ThreatId", &threat.ThreatId) ||
            !ReadMember<Convert>(t, "FileInWrapper", &threat.FileInWrapper) ||
            !ReadMember<Convert>(t, "FileFullPath", &threat.FileFullPath) ||
            !ReadMember<Convert>(t, "VirusDesciption", &threat.VirusDesciption) ||
            !ReadMember<Convert>(t, "Result", &threat.Result) ||
            !ReadMember<Convert>(t, "ErrCode", &threat.ErrCode))
            return false;
        const Json::Value& files = t["VirtualFiles"];
        if (files.isArray()) {
            for (const Json::Value& v : files) {
                VirtualFileResultEx& file = threat.VirtualFiles.emplace_back();
                if (!ReadMember<Convert>(v, "FileName", &file.FileName) ||
                    !ReadMember<Convert>(v, "FullPath", &file.FullPath) ||
                    !ReadMember<Convert>(v, "ThreatName", &file.ThreatName) ||
                    !ReadMember<Convert>(v, "Result", &file.Result) ||
                    !ReadMember<Convert>(v, "ThreatType", &file.ThreatType) ||
                    !ReadMember<Convert>(v, "ThreatCheckingType", &file.ThreatCheckingType))
                    return false;
            }
        }
        if (!ReadMember<Convert>(t, "ThreatType", &threat.ThreatType) ||
            !ReadMember<Convert>(t, "ThreatCheckingType", &threat.ThreatCheckingType))
            return false;
    }
    return true;
}

// --- Writing, reading and the round trip, each through the archive and by hand ---

// The data and the text are made once, before the first timed iteration uses them.
std::string ArchiveStyledText() {
    JsonArchive archive;
    archive.Create("root");
    archive.WriteAt("result", &Threats());
    std::string text;
    archive.Document().WriteStyled(&text);
    return text;
}

// The text every reader starts from.
const std::string& AnswerText() {
    static const std::string text = ArchiveStyledText();
    return text;
}

bool ReadThroughArchive(const std::string& text, FileVirusThreatInfoExArray* threats) {
    JsonArchive archive;
    return archive.Load(text.c_str()) == 0 && archive.ReadAt("result", threats) == 0;
}

template <class Convert>
bool ReadOnBareValue(const std::string& text, FileVirusThreatInfoExArray* threats) {
    Json::Value root;
    Json::Reader reader;
    return reader.parse(text.data(), text.data() + text.size(), root) && ReadByHand<Convert>(root, threats);
}

// One run of each form; each answers its seconds, or -1 when it failed.
double WriteArchiveSeconds() {
    const FileVirusThreatInfoExArray& threats = Threats();
    bool ok = false;
    const double seconds = bench::Seconds([&] {
        JsonArchive archive;
        archive.Create("root");
        ok = archive.WriteAt("result", &threats) == 0;
        benchmark::DoNotOptimize(archive.Document().Root());
    });
    return ok ? seconds : -1;
}

template <class Convert>
double WriteByHandSeconds() {
    const FileVirusThreatInfoExArray& threats = Threats();
    return bench::Seconds([&] {
        Json::Value root;
        BuildByHand<Convert>(threats, &root);
        benchmark::DoNotOptimize(root);
    });
}

double ReadArchiveSeconds() {
    const std::string& text = AnswerText();
    bool ok = false;
    const double seconds = bench::Seconds([&] {
        FileVirusThreatInfoExArray threats;
        ok = ReadThroughArchive(text, &threats) && threats.size() == kThreats;
    });
    return ok ? seconds : -1;
}

template <class Convert>
double ReadByHandSeconds() {
    const std::string& text = AnswerText();
    bool ok = false;
    const double seconds = bench::Seconds([&] {
        FileVirusThreatInfoExArray threats;
        ok = ReadOnBareValue<Convert>(text, &threats) && threats.size() == kThreats;
    });
    return ok ? seconds : -1;
}

// Build, print styled, parse, read: a service answer and its client together.
double RoundTripArchiveSeconds() {
    Threats();
    bool ok = false;
    const double seconds = bench::Seconds([&] {
        FileVirusThreatInfoExArray threats;
        ok = ReadThroughArchive(ArchiveStyledText(), &threats);
    });
    return ok ? seconds : -1;
}

double RoundTripByHandSeconds() {
    const FileVirusThreatInfoExArray& threats = Threats();
    bool ok = false;
    const double seconds = bench::Seconds([&] {
        std::string text;
        {
            // The built document goes before the answer is read, as the archive's does:
            // kept, it would hold its memory through the read, which would then work in
            // memory new to the process where the archive's read reuses what was freed.
            Json::Value root;
            BuildByHand<PlainConversions>(threats, &root);
            text = Json::StyledWriter().write(root);
        }
        FileVirusThreatInfoExArray read;
        ok = ReadOnBareValue<PlainConversions>(text, &read);
    });
    return ok ? seconds : -1;
}

// Each row's goal: the archive costs at most 1.1x the plain floor.
const bench::Goal kWireGoal{bench::Goal::kAtMost, 1.1};
constexpr size_t kMaxRepetitions = 9;  // bounded: the README's runs of both trees take about 25 minutes

bench::RatioSpread ArchiveRatio(const std::vector<std::vector<double>>& seconds) {
    return bench::Ratio(bench::RatioKind::kCost, seconds[1], 1, seconds[0], 1);
}

// Interleaved until the archive's ratio resolves its goal.
std::vector<std::vector<double>> Measure(benchmark::State& state, const std::vector<bench::Measurement>& runs) {
    return bench::InterleaveUntilResolved(state, runs, ArchiveRatio, kWireGoal, kMaxRepetitions);
}

// The archive and the layer's converters, each against the floor of plain conversions.
void ReportAgainstFloor(benchmark::State& state, const std::vector<std::vector<double>>& seconds) {
    if (seconds.empty()) return;
    state.counters["floor_ms"] = 1e3 * bench::Median(seconds[0]);
    state.counters["archive_ms"] = 1e3 * bench::Median(seconds[1]);
    bench::ReportRatio(state, "ratio", ArchiveRatio(seconds));
    bench::ReportVerdict(state, "ratio", ArchiveRatio(seconds), kWireGoal, seconds[1].size());
    if (seconds.size() < 3) return;
    state.counters["layer_by_hand_ms"] = 1e3 * bench::Median(seconds[2]);
    bench::ReportRatio(state, "layer_ratio", bench::Ratio(bench::RatioKind::kCost, seconds[2], 1, seconds[0], 1));
}

void BM_Write(benchmark::State& state) {
    ReportAgainstFloor(state, Measure(state, {WriteByHandSeconds<PlainConversions>, WriteArchiveSeconds,
                                                        WriteByHandSeconds<LayerConversions>}));
}

void BM_Read(benchmark::State& state) {
    ReportAgainstFloor(state, Measure(state, {ReadByHandSeconds<PlainConversions>, ReadArchiveSeconds,
                                                        ReadByHandSeconds<LayerConversions>}));
}

void BM_RoundTrip(benchmark::State& state) {
    ReportAgainstFloor(state, Measure(state, {RoundTripByHandSeconds, RoundTripArchiveSeconds}));
}

// Each run takes a second or more.
constexpr int kRepetitions = 5;
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
