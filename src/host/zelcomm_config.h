// Settings of the library's own from "zelcomm.dat" (read-only INI file):
//   [SPRoot]  SPRoot: registry prefix under which services find their pipe names;
//   [SPCfg]   the two IPC service names and the service manager's name;
//   [ProductInfo] <library file name>: registry key recording where it is installed;
//   [CloudClient] <client identifier>: the client key cloud-assisted scans present.
// [SPRoot] and [SPCfg] are searched beside the host executable, then beside this
// library; a value that is present but empty counts as absent.
#pragma once

#include <windows.h>

#include <string>

namespace zel {

extern const wchar_t kDefaultSPRoot[];
extern const wchar_t kScanServiceKey[];
extern const wchar_t kScanServiceControlKey[];
extern const wchar_t kServiceMgrKey[];

// Where "zelcomm.dat" lies beside a module (null: the host executable). Empty when the
// module's path cannot be read: the file then counts as absent.
std::wstring GetZelCommDatPath(HMODULE module);

// The two files in search order.
struct ZelCommFiles {
    std::wstring hostFile;
    std::wstring libraryFile;
    static ZelCommFiles OfThisProcess();
};

// [SPRoot] SPRoot; on success the value ends in "\". Output unchanged when not found.
HRESULT ReadSPRoot(const ZelCommFiles& files, std::wstring& root);
HRESULT ReadSPRoot(std::wstring& root);
// [SPCfg] <key> (values cut at 255 characters).
HRESULT ReadSPCfg(const ZelCommFiles& files, const wchar_t* key, std::wstring& value);
HRESULT ReadSPCfg(const wchar_t* key, std::wstring& value);

// The [SPCfg] value of a key, or the key text when no file gives one; empty for null.
std::wstring ConfiguredName(const wchar_t* key);
std::wstring ConfiguredName(const ZelCommFiles& files, const wchar_t* key);

// [CloudClient] <client identifier> (values cut at 255 characters); empty when no file
// gives one.
std::wstring ReadCloudClientKey(const ZelCommFiles& files, const wchar_t* clientId);

// Process-wide values, each read once and kept until the process ends.
const std::wstring& SPRootPath();
const wchar_t* GetScanServiceName();
const wchar_t* GetScanServiceControlName();
const wchar_t* GetServiceMgrName();

// [ProductInfo] <key> from the file beside the host executable only. Answers 0 when a
// non-empty value was read; 0x80070057 for a null key or buffer; else the last-error
// code (never 0). *read gets the characters read (0 when none) when given.
HRESULT ReadProductInfoValue(const wchar_t* key, wchar_t* buffer, DWORD size, DWORD* read);
HRESULT ReadProductInfoValueFrom(const std::wstring& file, const wchar_t* key, wchar_t* buffer, DWORD size,
                                 DWORD* read);

}  // namespace zel
