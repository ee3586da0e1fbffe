/*
 * Reads the library's settings from zelcomm.dat INI files with GetPrivateProfileStringW. ReadValue
 * reads one file, and SearchValue tries the host file and then the library file. The public
 * readers wrap SearchValue per section, and their overloads without a ZelCommFiles build the pair
 * for this process on each call. Service names and the SP root fall back to built-in text and are
 * cached in function-local statics on first call. Product-info reads use only the host
 * executable's file and pass platform error codes back.
 */
#include "host/zelcomm_config.h"

#include <vector>

#include "base/module_path.h"

namespace zel {

const wchar_t kDefaultSPRoot[] = L"SOFTWARE\\Tarvo\\ZelCommon\\SP_ROOT\\";
const wchar_t kScanServiceKey[] = L"ZelScanService_Morvath";
const wchar_t kScanServiceControlKey[] = L"ZelScanServiceControl_Morvath";
const wchar_t kServiceMgrKey[] = L"ZelServiceMgr";

namespace {

constexpr wchar_t kZelCommDat[] = L"zelcomm.dat";
// Sizes are in characters with the terminator included; GetPrivateProfileStringW cuts longer
// values to size minus one, so SPRoot keeps at most 1023 characters and SPCfg and CloudClient
// values 255.
constexpr DWORD kSPRootBuffer = 1024;
constexpr DWORD kSPCfgBuffer = 256;
// The product-info read leaves room behind the 260-character path for "\zelcomm.dat".
constexpr DWORD kProductInfoPathBuffer = 273;
constexpr DWORD kProductInfoPathLimit = 260;
constexpr LONG kProductInfoNotFound = ERROR_NOT_FOUND;

// One-file read of a value; false when the file is absent or the value empty.
bool ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key, DWORD bufferSize,
               std::wstring& value) {
    if (file.empty()) return false;
    std::vector<wchar_t> buffer(bufferSize, L'\0');
    const DWORD n = GetPrivateProfileStringW(section, key, L"", buffer.data(), bufferSize, file.c_str());
    // The default text is empty, so a missing file, section or key and a present but empty value
    // all give 0 characters and read as absent.
    if (n == 0) return false;
    value.assign(buffer.data(), n);
    return true;
}

// Host file first; the library's only when the host file gives nothing.
bool SearchValue(const ZelCommFiles& files, const wchar_t* section, const wchar_t* key, DWORD bufferSize,
                 std::wstring& value) {
    return ReadValue(files.hostFile, section, key, bufferSize, value) ||
           ReadValue(files.libraryFile, section, key, bufferSize, value);
}

std::wstring BuildSPRootPath() {
    std::wstring root;
    // Any failure to read [SPRoot] falls back to the built-in registry prefix, which already ends
    // in a backslash like a value read from a file.
    if (ReadSPRoot(root) != 0) root = kDefaultSPRoot;
    return root;
}

}  // namespace

std::wstring GetZelCommDatPath(HMODULE module) {
    std::wstring path;
    if (GetModuleFilePath(module, path) != 0) return std::wstring();
    return DirectoryOf(path) + L"\\" + kZelCommDat;
}

ZelCommFiles ZelCommFiles::OfThisProcess() {
    return ZelCommFiles{GetZelCommDatPath(nullptr), GetZelCommDatPath(SelfModule())};
}

HRESULT ReadSPRoot(const ZelCommFiles& files, std::wstring& root) {
    std::wstring value;
    if (!SearchValue(files, L"SPRoot", L"SPRoot", kSPRootBuffer, value)) return kConfigValueNotFound;
    if (value.back() != L'\\') value += L'\\';
    root = value;
    return 0;
}

HRESULT ReadSPRoot(std::wstring& root) { return ReadSPRoot(ZelCommFiles::OfThisProcess(), root); }

HRESULT ReadSPCfg(const ZelCommFiles& files, const wchar_t* key, std::wstring& value) {
    if (key == nullptr) return kInvalidArgument;
    std::wstring read;
    if (!SearchValue(files, L"SPCfg", key, kSPCfgBuffer, read)) return kConfigValueNotFound;
    value = read;
    return 0;
}

HRESULT ReadSPCfg(const wchar_t* key, std::wstring& value) {
    return ReadSPCfg(ZelCommFiles::OfThisProcess(), key, value);
}

std::wstring ConfiguredName(const ZelCommFiles& files, const wchar_t* key) {
    if (key == nullptr) return std::wstring();
    std::wstring value;
    // Any failure of ReadSPCfg makes the key text itself the name; for example, with neither file
    // present, ConfiguredName(kServiceMgrKey) gives ZelServiceMgr.
    if (ReadSPCfg(files, key, value) != 0) value = key;
    return value;
}

std::wstring ReadCloudClientKey(const ZelCommFiles& files, const wchar_t* clientId) {
    std::wstring key;
    if (clientId == nullptr || !SearchValue(files, L"CloudClient", clientId, kSPCfgBuffer, key)) return std::wstring();
    return key;
}

std::wstring ConfiguredName(const wchar_t* key) { return ConfiguredName(ZelCommFiles::OfThisProcess(), key); }

// Function-local statics: built once, safely even when two threads ask first together.
const std::wstring& SPRootPath() {
    static const std::wstring root = BuildSPRootPath();
    return root;
}

const wchar_t* GetScanServiceName() {
    // The returned pointer stays valid until the process ends, because it points into a static
    // string that is never changed after it is built.
    static const std::wstring name = ConfiguredName(kScanServiceKey);
    return name.c_str();
}

const wchar_t* GetScanServiceControlName() {
    static const std::wstring name = ConfiguredName(kScanServiceControlKey);
    return name.c_str();
}

const wchar_t* GetServiceMgrName() {
    static const std::wstring name = ConfiguredName(kServiceMgrKey);
    return name.c_str();
}

HRESULT ReadProductInfoValueFrom(const std::wstring& file, const wchar_t* key, wchar_t* buffer, DWORD size,
                                 DWORD* read) {
    if (key == nullptr || buffer == nullptr) return kInvalidArgument;
    SetLastError(0);
    const DWORD n = GetPrivateProfileStringW(L"ProductInfo", key, L"", buffer, size, file.c_str());
    if (read != nullptr) *read = n;
    if (n != 0) return 0;
    // A failure must not read as success when the platform left no code behind.
    const DWORD error = GetLastError();
    // The platform error number is returned as is, not mapped into the HRESULT failure range, so
    // callers compare against raw codes such as ERROR_NOT_FOUND.
    return static_cast<HRESULT>(error != 0 ? error : kProductInfoNotFound);
}

HRESULT ReadProductInfoValue(const wchar_t* key, wchar_t* buffer, DWORD size, DWORD* read) {
    if (key == nullptr || buffer == nullptr) return kInvalidArgument;
    std::vector<wchar_t> path(kProductInfoPathBuffer, L'\0');
    // The vector is zero-filled and longer than the 260 characters offered, so the path stays
    // terminated even when the call fills its whole limit.
    if (GetModuleFileNameW(nullptr, path.data(), kProductInfoPathLimit) == 0) {
        if (read != nullptr) *read = 0;
        const DWORD error = GetLastError();
        return static_cast<HRESULT>(error != 0 ? error : kProductInfoNotFound);
    }
    const std::wstring file = DirectoryOf(path.data()) + L"\\" + kZelCommDat;
    return ReadProductInfoValueFrom(file, key, buffer, size, read);
}

}  // namespace zel
