// What a session answers about its threats: both file-threat lists over ranges of
// threat indices, with at most 20 file records a threat, and the outcome query.
#include "threat_scenarios.h"

namespace zel::test {
namespace {

// Checks the session's threat queries after files and archives have been scanned through the
// fixture: the plain and extended file-threat lists, which answer a range of threat indices, and
// the outcome query, which answers a list of indices. ThreatQueriesTest scans numbered threatened
// files so that each index has a known path, virus name, id and result code, and the tests compare
// what each query returns against those values. Other cases cover range clipping, null outputs,
// the cap on file records for a container, how a wrapper class is read, and what a failing engine
// call does part way through. kEngineFailure is the code fed into failing slots and expected back.
constexpr HRESULT kEngineFailure = static_cast<HRESULT>(0x80004005);

// Keeps every scanned file in files_ so a test can change its engine data after the scan and the
// queries see the change.
class ThreatQueriesTest : public CallbackTest {
protected:
    // Threats 0 to count - 1: C:\t\f<i>.exe with the virus V<i> and the id 100 + i.
    void ScanFiles(int count) {
        for (int i = 0; i < count; ++i) {
            FakeRef file = ThreatenedFile(L"C:\\t\\f" + std::to_wstring(i) + L".exe", L"V" + std::to_wstring(i));
            // Id 100 + i and result code i make each entry's source index readable from its
            // fields.
            file->info.threatId = 100 + i;
            file->info.resultCode = i;
            ScanFile(file.get());
            files_.push_back(std::move(file));
        }
    }
    std::vector<FakeRef> files_;
};

// Collects each entry's FoundThreatIndex, in order, so either list type can be compared as plain
// indices.
template <class List>
std::vector<unsigned long> IndicesOf(const List& list) {
    std::vector<unsigned long> indices;
    for (const auto& entry : list) indices.push_back(entry.FoundThreatIndex);
    return indices;
}

TEST_F(ThreatQueriesTest, RangesSelectTheThreatsBothListsAnswer) {
    ScanFiles(5);
    // With 5 threats, a start at or past 5 gives an empty list, a count is clipped at the end, and
    // a count of 0xFFFFFFFF from index 4 yields index 4 alone rather than wrapping.
    const struct {
        uint32_t start;
        uint32_t count;
        std::vector<unsigned long> indices;
    } cases[] = {
        {0, 0, {}}, {5, 10, {}}, {7, 1, {}}, {3, 10, {3, 4}}, {1, 2, {1, 2}}, {0, 5, {0, 1, 2, 3, 4}},
        {4, 0xFFFFFFFF, {4}},
    };
    for (const auto& c : cases) {
        FileVirusThreatInfoArray plain(3);  // emptied first
        FileVirusThreatInfoExArray extended(3);
        EXPECT_EQ(query_->QueryFilevirusThreats(c.start, c.count, &plain), 0) << c.start << "+" << c.count;
        EXPECT_EQ(query_->QueryFilevirusThreatsEx(c.start, c.count, &extended), 0) << c.start << "+" << c.count;
        EXPECT_EQ(IndicesOf(plain), c.indices) << c.start << "+" << c.count;
        EXPECT_EQ(IndicesOf(extended), c.indices) << c.start << "+" << c.count;
    }

    FileVirusThreatInfoExArray list;
    ASSERT_EQ(query_->QueryFilevirusThreatsEx(3, 1, &list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ThreatId, 103u);
    EXPECT_EQ(list[0].ErrCode, 3);
    EXPECT_EQ(list[0].FileFullPath, L"C:\\t\\f3.exe");
    EXPECT_EQ(list[0].VirusDesciption, L"V3");
    EXPECT_EQ(list[0].Result, static_cast<unsigned>(kStatusSkippedOther));  // auto-clean on, nothing done
    EXPECT_FALSE(list[0].FileInWrapper);
    EXPECT_TRUE(list[0].VirtualFiles.empty());
}

TEST_F(ThreatQueriesTest, NullListsAreRefused) {
    ScanFiles(1);
    EXPECT_EQ(query_->QueryFilevirusThreats(0, 1, nullptr), E_POINTER);
    EXPECT_EQ(query_->QueryFilevirusThreatsEx(0, 1, nullptr), E_POINTER);
    EXPECT_EQ(query_->QueryThreatProcessResult({0}, nullptr), E_POINTER);
}

TEST_F(ThreatQueriesTest, AContainerCarriesAtMostTwentyFileRecordsButEveryOutcome) {
    FakeRef archive = ScanThreatenedArchive(events_.get(), L"c:\\a.zip", 25);
    ASSERT_EQ(ThreatCount(), 1u);

    FileVirusThreatInfoArray plain;
    FileVirusThreatInfoExArray extended;
    ASSERT_EQ(query_->QueryFilevirusThreats(0, 1, &plain), 0);
    ASSERT_EQ(query_->QueryFilevirusThreatsEx(0, 1, &extended), 0);
    // Only the first 20 members, m1 to m20, get file records in both lists, in scan order.
    ASSERT_EQ(plain.at(0).VirtualFiles.size(), 20u);
    ASSERT_EQ(extended.at(0).VirtualFiles.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        const std::wstring member = L"m" + std::to_wstring(i + 1) + L".exe";
        EXPECT_EQ(plain[0].VirtualFiles[i].FileName, member);
        EXPECT_EQ(plain[0].VirtualFiles[i].FullPath, L"c:\\a.zip\\<" + member + L">");
        EXPECT_EQ(plain[0].VirtualFiles[i].ThreatName, L"V" + std::to_wstring(i + 1));
        EXPECT_EQ(extended[0].VirtualFiles[i].FileName, member);
        EXPECT_EQ(extended[0].VirtualFiles[i].Result, plain[0].VirtualFiles[i].Result);
    }

    ThreatProcessResultArray outcomes;
    ASSERT_EQ(query_->QueryThreatProcessResult({0}, &outcomes), 0);
    ASSERT_EQ(outcomes.size(), 1u);
    // The outcome query is not capped: all 25 member results appear.
    EXPECT_EQ(outcomes[0].ResultExt.size(), 25u);
}

TEST_F(ThreatQueriesTest, OutcomesFollowTheListSkippingIndicesPastTheEnd) {
    ScanFiles(3);
    files_[1]->info.actionFlags = Dov::kActionDeleted;
    ThreatProcessResultArray outcomes;
    // Indices are answered in the order given, a repeated index is answered twice, and 99, past
    // the end, is dropped without failing the call.
    ASSERT_EQ(query_->QueryThreatProcessResult({1, 1, 99, 0}, &outcomes), 0);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].ThreatIndex, 1u);
    EXPECT_EQ(outcomes[1].ThreatIndex, 1u);
    EXPECT_EQ(outcomes[0].Result, kStatusDeleted);
    EXPECT_EQ(outcomes[1].Result, outcomes[0].Result);
    EXPECT_EQ(outcomes[2].ThreatIndex, 0u);
    // A single file has no per-member outcomes.
    EXPECT_TRUE(outcomes[2].ResultExt.empty());

    ThreatProcessResultArray appended(1);  // the caller's list is added to
    ASSERT_EQ(query_->QueryThreatProcessResult({2}, &appended), 0);
    EXPECT_EQ(appended.size(), 2u);
}

TEST_F(ThreatQueriesTest, OutcomesAreClassifiedWithBothFlagsWhateverTheSession) {
    ScanFiles(1);
    files_[0]->info.threatType = 3;  // decided by the classification option, which is off
    FileVirusThreatInfoArray list;
    ASSERT_EQ(query_->QueryFilevirusThreats(0, 1, &list), 0);
    EXPECT_EQ(list.at(0).Result, static_cast<unsigned>(kStatusNotProcessed));
    // The list follows the session's classification and reports not processed; the outcome query
    // classifies with both flags set and reports skipped.
    ThreatProcessResultArray outcomes;
    ASSERT_EQ(query_->QueryThreatProcessResult({0}, &outcomes), 0);
    EXPECT_EQ(outcomes.at(0).Result, kStatusSkippedOther);
}

TEST_F(ThreatQueriesTest, WrapperClassOfTheFormatRecordTellsAFileInAWrapper) {
    // Of these class values, only 0x40000 and 0x40001 mark a file in a wrapper; the same path is
    // scanned once per case and each scan adds its own entry.
    const struct {
        DWORD wrapperClass;
        bool inWrapper;
    } cases[] = {{0, false}, {0x40000, true}, {0x40001, true}, {0x30000, false}, {0x30005, false},
                 {0x80000000, false}};
    for (const auto& c : cases) {
        FakeRef file = ThreatenedFile(L"c:\\w.exe", L"W");
        SetFormat(*file, Dov::kFormatSingle, c.wrapperClass);
        ScanFile(file.get());
        files_.push_back(std::move(file));
    }
    FileVirusThreatInfoArray list;
    ASSERT_EQ(query_->QueryFilevirusThreats(0, 100, &list), 0);
    // Each of the six scans is listed separately, so entries line up with cases by position.
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].FileInWrapper, cases[i].inWrapper) << std::hex << cases[i].wrapperClass;
}

TEST_F(ThreatQueriesTest, AFailingEngineCallEndsTheListWithItsCode) {
    ScanFiles(3);
    files_[1]->FailSlot(5, kEngineFailure);  // its information
    FileVirusThreatInfoArray list;
    // The failing call's code is returned, and the entry built before it, index 0, stays in the
    // list.
    EXPECT_EQ(query_->QueryFilevirusThreats(0, 3, &list), kEngineFailure);
    EXPECT_EQ(IndicesOf(list), (std::vector<unsigned long>{0}));

    // Clearing slot 5 lets threat 1 be read again before the next failure is set on threat 2's
    // format record.
    files_[1]->FailSlot(5, 0);
    files_[2]->format.FailSlot(5, kEngineFailure);  // its format record
    FileVirusThreatInfoExArray extended;
    // A range from 1 stops at threat 2, leaving only index 1.
    EXPECT_EQ(query_->QueryFilevirusThreatsEx(1, 3, &extended), kEngineFailure);
    EXPECT_EQ(IndicesOf(extended), (std::vector<unsigned long>{1}));

    // The outcome query leaves out a threat whose information cannot be read.
    files_[0]->FailSlot(5, kEngineFailure);
    ThreatProcessResultArray outcomes;
    // Unlike the lists, the outcome query still returns 0 and simply omits threat 0.
    ASSERT_EQ(query_->QueryThreatProcessResult({0, 1}, &outcomes), 0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].ThreatIndex, 1u);
}

}  // namespace
}  // namespace zel::test
