/*
 * Tests of the scan event log. Records are JSON objects with their members in name order and a
 * five-byte trailer, appended to a file that is renamed to ".old" once it has reached a size limit
 * when opened. The log is opened by the first use taken and closed when the last use is given
 * back. A replaced global operator new lets a case fail one allocation, to check that a throwing
 * write leaves the log usable. Other cases check concurrent writers on one log, two logs on one
 * file, and the helpers for time text, fields and the log's path.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "support/event_log_writes.h"
#include "support/test_folder.h"
#include "callback/scan_event_log.h"
#include "scan/scan_access_for_testing.h"

// Every allocation of this test executable passes here: a case can have the next one of
// at least a given size fail, as an allocation in the middle of a write may.
namespace {
// Minimum size of the next allocation to fail. Operator new's compare-exchange resets it to 0, so
// only one allocation fails, even when threads race for it.
std::atomic<size_t> gFailNextAllocationOf{0};  // 0: none fails
}  // namespace

void* operator new(size_t size) {
    size_t failing = gFailNextAllocationOf.load();
    // Only an allocation of at least the armed size throws. If another thread cleared the setting
    // first, the exchange fails and this allocation goes ahead.
    if (failing != 0 && size >= failing && gFailNextAllocationOf.compare_exchange_strong(failing, 0)) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, so a zero-size request asks for one byte. This keeps new's rule
    // of a non-null block or a throw.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Blocks come from malloc, so both deletes free them with std::free; the sized form ignores the
// size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace zel {
namespace {

// Reads the whole file with write sharing, so a log another handle still holds can be read. A file
// that cannot be opened reads as empty. The size comes from GetFileSize's low part and is read
// with one ReadFile.
std::string ReadAll(const std::wstring& path) {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!file) return std::string();
    std::string bytes(GetFileSize(file.get(), nullptr), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The explicit length keeps the embedded NUL, where the C-string constructor would stop. The bytes
// are the record's closing brace and newline, then NUL, CR, LF.
const std::string kTrailer("}\n\0\r\n", 5);

// Splits a log into its records, each without its five-byte trailer.
std::vector<std::string> Records(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    // The piece ends at end + 1 so it keeps the closing brace and parses as JSON. The next search
    // starts after all five trailer bytes.
    for (size_t end; (end = bytes.find(kTrailer, start)) != std::string::npos; start = end + kTrailer.size())
        out.push_back(bytes.substr(start, end + 1 - start));
    // Bytes left after the last trailer mean a record that was torn or not finished.
    EXPECT_EQ(start, bytes.size()) << "bytes after the last record";
    return out;
}

// Members initialize in declaration order: path_ needs folder_, and log_ needs path_. Write sends
// raw texts and WriteRecord a threat record, both through log_.
class ScanEventLogTest : public ::testing::Test {
protected:
    HRESULT Write(const char* text) { return WriteEventLogTexts(log_, {text}); }
    HRESULT WriteRecord(const wchar_t* file, const wchar_t* virus, const wchar_t* proc, const wchar_t* msg) {
        return WriteThreatRecord(log_, file, virus, proc, msg);
    }

    TestFolder folder_{L"evl"};
    std::wstring path_ = folder_.File(L"lib.dll.evl");
    ScanEventLog log_{path_};
};

TEST_F(ScanEventLogTest, RecordBytesMembersAndTrailer) {
    // Writes need a held use; taking the first one opens the file and answers 0.
    ASSERT_EQ(log_.TakeUse(), 0);
    EXPECT_EQ(WriteRecord(L"c:\\data\\evil.exe", L"Trojan.X", L"proc text", L"msg text"), 0);
    log_.GiveBackUse();

    const std::string bytes = ReadAll(path_);
    ASSERT_GT(bytes.size(), kTrailer.size());
    EXPECT_EQ(bytes.substr(0, 9), "{\"file\":\"");  // first record at offset 0
    EXPECT_EQ(bytes.substr(bytes.size() - 5), kTrailer);

    // Drops the newline, NUL, CR and LF but keeps the closing brace, leaving the object's text.
    const std::string record = bytes.substr(0, bytes.size() - 4);
    const size_t time = record.find("\"time\":\"");
    ASSERT_NE(time, std::string::npos);
    // The time text is 20 characters ending in a space, as "2004-01-02 09:05:07 " in the later
    // case. It is cut out so the full comparison can use whatever time the write took.
    const std::string stamp = record.substr(time + 8, 20);
    EXPECT_EQ(stamp[19], ' ');
    EXPECT_EQ(record.substr(time + 8 + 20, 2), "\",");
    // Backslashes are escaped in JSON, so each one in the file name shows as two.
    EXPECT_EQ(record, "{\"file\":\"c:\\\\data\\\\evil.exe\",\"msg\":\"msg text\",\"proc\":\"proc text\","
                      "\"rdesc\":\"Trojan.X\",\"time\":\"" + stamp + "\",\"type\":1}");
}

TEST_F(ScanEventLogTest, NonAsciiTextsAreWrittenAsUtf8) {
    ASSERT_EQ(log_.TakeUse(), 0);
    // The wide texts must come out as UTF-8 bytes, with backslashes still doubled.
    WriteRecord(L"c:\\\u00c4\\x", L"\u75c5\u6bd2", L"\u8df3\u8fc7", L"\u53d1\u73b0");
    log_.GiveBackUse();
    const std::string bytes = ReadAll(path_);
    EXPECT_NE(bytes.find("\"file\":\"c:\\\\\xC3\x84\\\\x\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\"proc\":\"\xE8\xB7\xB3\xE8\xBF\x87\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\"rdesc\":\"\xE7\x97\x85\xE6\xAF\x92\""), std::string::npos) << bytes;
}

TEST_F(ScanEventLogTest, MissingFileAndVirusNamesHaveMarkers) {
    ASSERT_EQ(log_.TakeUse(), 0);
    // A null file or virus name does not reject the record; a marker text takes its place.
    WriteRecord(nullptr, nullptr, L"p", L"m");
    log_.GiveBackUse();
    const std::string bytes = ReadAll(path_);
    EXPECT_NE(bytes.find("\"file\":\"invalid_file_name\""), std::string::npos);
    EXPECT_NE(bytes.find("\"rdesc\":\"invalid_virus_name\""), std::string::npos);
}

TEST_F(ScanEventLogTest, AppendsToAnExistingFile) {
    folder_.Write(L"lib.dll.evl", "earlier");
    ASSERT_EQ(log_.TakeUse(), 0);
    Write("x");
    log_.GiveBackUse();
    // Existing bytes are kept, not truncated. A raw text gets only the NUL, CR, LF tail, so 7 + 1
    // + 3 gives 11 bytes.
    EXPECT_EQ(ReadAll(path_), std::string("earlierx\0\r\n", 11));
}

TEST_F(ScanEventLogTest, RotatesOnlyFromTheLimitOn) {
    // The limit is 512000 bytes. At or above it, opening renames the file over the ".old" one and
    // the write starts a new file. Below it, 511999 + 4 bytes of "x\0\r\n" are appended and ".old"
    // stays as it was.
    const struct {
        size_t size;
        bool rotated;
    } cases[] = {{511999, false}, {512000, true}, {700000, true}};
    for (const auto& c : cases) {
        // Both files are rewritten each round so no case depends on the one before it.
        folder_.Write(L"lib.dll.evl.old", "older");
        folder_.Write(L"lib.dll.evl", std::string(c.size, 'a'));
        ASSERT_EQ(log_.TakeUse(), 0);
        Write("x");
        log_.GiveBackUse();
        if (c.rotated) {
            EXPECT_EQ(ReadAll(path_), std::string("x\0\r\n", 4)) << c.size;
            EXPECT_EQ(ReadAll(path_ + L".old").size(), c.size);
        } else {
            EXPECT_EQ(ReadAll(path_).size(), c.size + 4);
            EXPECT_EQ(ReadAll(path_ + L".old"), "older");
        }
    }
}

TEST_F(ScanEventLogTest, ASecondUseKeepsTheOpenFile) {
    // Just below the limit when opened, past it when the second use comes: a reopening
    // would rotate it.
    folder_.Write(L"lib.dll.evl", std::string(511999, 'a'));
    ASSERT_EQ(log_.TakeUse(), 0);
    Write("x");
    // The second take finds the log open and keeps its handle. The size is checked only when
    // opening, so there is no rotation.
    ASSERT_EQ(log_.TakeUse(), 0);
    Write("y");
    log_.GiveBackUse();
    log_.GiveBackUse();
    EXPECT_FALSE(Exists(path_ + L".old"));
    // Two raw writes of four bytes each follow the 511999 bytes.
    EXPECT_EQ(ReadAll(path_).size(), 511999u + 8);
}

TEST_F(ScanEventLogTest, ReopensAfterTheLastUse) {
    ASSERT_EQ(log_.TakeUse(), 0);
    Write("a");
    log_.GiveBackUse();
    // Giving back more uses than were taken is ignored, and the next take reopens and appends.
    log_.GiveBackUse();  // none left: nothing happens
    ASSERT_EQ(log_.TakeUse(), 0);
    Write("b");
    log_.GiveBackUse();
    EXPECT_EQ(ReadAll(path_), std::string("a\0\r\nb\0\r\n", 8));
}

// Uses are counted: after two takes, only the second give-back closes the log. From then on every
// write, raw or record, answers E_INVALIDARG until a use is taken again.
TEST_F(ScanEventLogTest, TheLastUseGivenBackClosesTheLog) {
    ASSERT_EQ(log_.TakeUse(), 0);
    EXPECT_EQ(log_.TakeUse(), 0) << "an open log is kept as it is";
    log_.GiveBackUse();
    EXPECT_EQ(Write("a"), 0) << "closed while a use is left";
    log_.GiveBackUse();
    EXPECT_EQ(Write("-"), E_INVALIDARG) << "still open after its last use";
    EXPECT_EQ(WriteRecord(L"f", L"v", L"p", L"m"), E_INVALIDARG);
    log_.GiveBackUse();  // none left: nothing happens
    ASSERT_EQ(log_.TakeUse(), 0);
    Write("b");
    log_.GiveBackUse();
    EXPECT_EQ(ReadAll(path_), std::string("a\0\r\nb\0\r\n", 8)) << "a record of the closed log was written";
}

// A log that cannot be opened takes no use: once it can, the next take opens it, and its
// one use given back closes it again.
TEST_F(ScanEventLogTest, AFailedOpenTakesNoUse) {
    // The "later" folder does not exist yet, so opening this path fails.
    const std::wstring path = folder_.File(L"later\\lib.evl");
    ScanEventLog log(path);
    // A failed open answers E_FAIL and counts no use, so writes are refused.
    EXPECT_EQ(log.TakeUse(), E_FAIL);
    EXPECT_EQ(WriteEventLogTexts(log, {"x"}), E_INVALIDARG);
    ASSERT_TRUE(CreateDirectoryW(folder_.File(L"later").c_str(), nullptr));
    ASSERT_EQ(log.TakeUse(), 0);
    EXPECT_EQ(WriteEventLogTexts(log, {"a"}), 0);
    log.GiveBackUse();
    // Only one use was counted once the open succeeded, so one give-back closes the log.
    EXPECT_EQ(WriteEventLogTexts(log, {"b"}), E_INVALIDARG) << "the failed open counted as a use";
    EXPECT_EQ(ReadAll(path), std::string("a\0\r\n", 4));
}

// The same for a holder: one whose take failed holds nothing, and its next take opens
// the log.
TEST_F(ScanEventLogTest, AHolderWhoseTakeFailedTriesAgain) {
    const std::wstring path = folder_.File(L"later\\lib.evl");
    ASSERT_EQ(test::MoveEventLog(path), 0);
    EventLogUse use;
    // Held stays false after a failed take, so the holder's next Take tries to open the log again.
    EXPECT_EQ(use.Take(), E_FAIL);
    EXPECT_FALSE(use.Held());
    ASSERT_TRUE(CreateDirectoryW(folder_.File(L"later").c_str(), nullptr));
    EXPECT_EQ(use.Take(), 0);
    EXPECT_TRUE(use.Held());
    EXPECT_TRUE(test::EventLogOpen()) << "the holder's second take did not open the log";
    use.GiveBack();
    // The holder's one give-back closes the log, and the file its successful take created remains.
    EXPECT_FALSE(test::EventLogOpen());
    EXPECT_TRUE(Exists(path));
}

TEST_F(ScanEventLogTest, AWriteThatThrowsLeavesTheNextRecordAWriter) {
    ASSERT_EQ(log_.TakeUse(), 0);
    const std::string record(1000, 'a');
    // Queue only buffers the pair and answers kWrite; nothing reaches the file until WriteQueued.
    ASSERT_EQ(log_.Queue({record, record}), ScanEventLog::Queued::kWrite);
    // Two 1000-byte records joined give a 2000-byte buffer, so smaller allocations before it still
    // succeed.
    gFailNextAllocationOf = 2 * record.size();  // the batch's one buffer
    EXPECT_THROW(log_.WriteQueued(), std::bad_alloc);
    // A value left non-zero would mean some other allocation threw.
    ASSERT_EQ(gFailNextAllocationOf.load(), 0u) << "the batch's buffer was not what failed";
    EXPECT_EQ(Write("b"), 0);
    // After the throw the next write still answers 0, and only its bytes are in the file.
    EXPECT_EQ(ReadAll(path_), std::string("b\0\r\n", 4)) << "the record was only queued";
    log_.GiveBackUse();
}

TEST_F(ScanEventLogTest, RecordsOfConcurrentWritersNeverInterleave) {
    ASSERT_EQ(log_.TakeUse(), 0);
    constexpr int kWriters = 4, kRecords = 200;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Four threads share one log and one use, and each writes 200 records. The 300-character
        // paths make records long, so any interleaving would break a record's JSON or the split on
        // trailers.
        writers.emplace_back([this, w] {
            const std::wstring file = L"c:\\writer" + std::to_wstring(w) + L"\\" + std::wstring(300, L'x');
            for (int i = 0; i < kRecords; ++i) WriteRecord(file.c_str(), L"v", L"p", L"m");
        });
    }
    for (auto& t : writers) t.join();
    log_.GiveBackUse();

    const std::vector<std::string> records = Records(ReadAll(path_));
    ASSERT_EQ(records.size(), static_cast<size_t>(kWriters * kRecords));
    Json::Reader reader;
    for (const std::string& r : records) {
        Json::Value value;
        ASSERT_TRUE(reader.parse(r, value)) << r;
        EXPECT_EQ(value["type"].asInt(), 1);
    }
}

// Two processes that log to one file each hold a handle of their own: every record
// still lands at the file's real end.
TEST_F(ScanEventLogTest, TwoWritersOfOneFileKeepEveryRecord) {
    // A second object on the same path holds its own handle. The counts show that no record of one
    // writer overwrote one of the other: 400 in all, 200 of them naming first.exe.
    ScanEventLog other(path_);
    ASSERT_EQ(log_.TakeUse(), 0);
    ASSERT_EQ(other.TakeUse(), 0);
    constexpr int kRecords = 200;
    auto write = [](ScanEventLog* log, const wchar_t* file) {
        for (int i = 0; i < kRecords; ++i) EXPECT_EQ(WriteThreatRecord(*log, file, L"v", L"p", L"m"), 0);
    };
    std::thread first(write, &log_, L"c:\\first.exe");
    std::thread second(write, &other, L"c:\\other.exe");
    first.join();
    second.join();
    log_.GiveBackUse();
    other.GiveBackUse();

    const std::vector<std::string> records = Records(ReadAll(path_));
    ASSERT_EQ(records.size(), static_cast<size_t>(2 * kRecords));
    size_t fromFirst = 0;
    for (const std::string& r : records) fromFirst += r.find("first.exe") != std::string::npos;
    EXPECT_EQ(fromFirst, static_cast<size_t>(kRecords));
}

TEST(EventLogRecord, TimeTextAndFieldSetters) {
    SYSTEMTIME t{};
    t.wYear = 2004;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 7;
    // Fields are zero-padded to two digits, and the text ends with a space.
    EXPECT_EQ(EventLogTimeText(t), "2004-01-02 09:05:07 ");

    Json::Value record(Json::objectValue);
    // A null name or a null value is refused with E_INVALIDARG; these calls add nothing to the
    // record.
    EXPECT_EQ(SetStringField(record, nullptr, "x"), E_INVALIDARG);
    EXPECT_EQ(SetStringField(record, "x", nullptr), E_INVALIDARG);
    EXPECT_EQ(SetIntField(record, nullptr, 1), E_INVALIDARG);
    // Members print in name order whatever order they were set in.
    SetIntField(record, "type", 1);
    SetStringField(record, "msg", "m");
    SetStringField(record, "file", "f");
    // FormatRecord ends the object with a newline, which the log's trailer starts with.
    EXPECT_EQ(FormatRecord(record), "{\"file\":\"f\",\"msg\":\"m\",\"type\":1}\n");
}

TEST(EventLogRecord, LibraryPathWithEvl) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The expected path is the running executable's own path from GetModuleFileNameW with ".evl"
    // appended.
    EXPECT_EQ(EventLogPath(), std::wstring(self) + L".evl");
}

}  // namespace
}  // namespace zel
