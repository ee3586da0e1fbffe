// The pipe's name from the registry: HKLM\<provider root><service>, value "Name".
// Each test process uses a service name of its own, so cases never share a key.
#include <gtest/gtest.h>

#include <string>

#include "fake_pipe_open_calls.h"
#include "base/win_handles.h"
#include "host/zelcomm_config.h"
#include "ipc/pipe_client_communication.h"
#include "ipc/pipe_codes.h"

namespace zel {
namespace {

class PipeNameRecord : public testing::Test {
protected:
    const std::wstring service = L"PipeNameTest" + std::to_wstring(GetCurrentProcessId());
    const std::wstring keyPath = SPRootPath() + service;

    ~PipeNameRecord() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str()); }

    // Stores the bytes of `text` (with its NUL when asked) under the given type.
    void WriteName(DWORD type, const std::wstring& text, bool withTerminator = true) {
        UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, key.put(), nullptr));
        const DWORD bytes = static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key.get(), L"Name", 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes));
    }

    FakePipeOpenCalls calls;
};

TEST_F(PipeNameRecord, AStringValueGivesThePipePath) {
    WriteName(REG_SZ, L"MgrPipe");
    ZelPipeClientCommunication communication(service.c_str(), nullptr, calls);
    // Read at once: the exchange after the record is gone still waits for that pipe.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str());
    calls.waitErrors = {ERROR_FILE_NOT_FOUND};
    std::string answer;

    EXPECT_EQ(kPipeNotAvailable, communication.Send(L"/S/M", "{}", 2, &answer));
    ASSERT_EQ(1u, calls.waitedNames.size());
    EXPECT_EQ(L"\\\\.\\Pipe\\MgrPipe", calls.waitedNames[0]);
}

TEST_F(PipeNameRecord, AStringStoredWithoutItsTerminatorReadsTheSame) {
    WriteName(REG_SZ, L"MgrPipe", false);
    std::wstring name;
    ZelPipeClientCommunication communication(service.c_str(), L"unused", calls);

    EXPECT_EQ(0, communication.QueryPipeName(&name));
    EXPECT_EQ(L"\\\\.\\Pipe\\MgrPipe", name);
}

TEST_F(PipeNameRecord, AValueThatIsNoPlainStringIsAFailedLookup) {
    for (DWORD type : {DWORD(REG_EXPAND_SZ), DWORD(REG_MULTI_SZ), DWORD(REG_BINARY)}) {
        WriteName(type, L"MgrPipe");
        std::wstring name = L"before";
        ZelPipeClientCommunication communication(service.c_str(), nullptr, calls);
        std::string answer;

        EXPECT_NE(0, communication.QueryPipeName(&name)) << type;
        EXPECT_EQ(L"before", name) << type;
        // Not resolved: the exchange reads the record again and waits for no pipe.
        EXPECT_EQ(kPipeNameLookupFailed, communication.Send(L"/S/M", "{}", 2, &answer)) << type;
    }
    EXPECT_TRUE(calls.waitedNames.empty());
}

TEST_F(PipeNameRecord, AMissingRecordFailsUntilItAppears) {
    ZelPipeClientCommunication communication(service.c_str(), nullptr, calls);
    std::string answer;
    std::wstring name;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, communication.QueryPipeName(&name));  // no key
    EXPECT_EQ(kPipeNameLookupFailed, communication.Send(L"/S/M", "{}", 2, &answer));

    WriteName(REG_DWORD, L"");  // key present, "Name" absent
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), L"Name");
    EXPECT_EQ(kPipeNameLookupFailed, communication.Send(L"/S/M", "{}", 2, &answer));

    WriteName(REG_SZ, L"LatePipe");
    calls.waitErrors = {ERROR_FILE_NOT_FOUND};  // found, but no server yet
    EXPECT_EQ(kPipeNotAvailable, communication.Send(L"/S/M", "{}", 2, &answer));
    ASSERT_EQ(1u, calls.waitedNames.size());
    EXPECT_EQ(L"\\\\.\\Pipe\\LatePipe", calls.waitedNames[0]);
}

}  // namespace
}  // namespace zel
