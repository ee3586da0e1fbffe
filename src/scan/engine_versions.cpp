/*
 * Reports the engine's version, the signature version and the last-scan time from the engine's
 * configuration, which is fetched from the platform on each call. The signature version is the
 * larger of two configured texts, raised by the Signs.ini version when that is larger, with texts
 * compared by their clamped decimal values. The chosen text must then parse as an unsigned 32-bit
 * number.
 */
#include "scan/engine_versions.h"

#include <cstdio>
#include <ctime>

#include "scan/decimal_text.h"
#include "scan/engine_config_access.h"
#include "base/result_codes.h"

namespace zel {
namespace {

constexpr wchar_t kLibraryFileName[] = L"zelsansp.dll";
constexpr wchar_t kLastScanTimeKey[] = L"zel.lastscan.time";

// An INI number as the platform's integer read gives it (a text without digits is 0,
// a negative number its 32-bit pattern), but never wrapped: false when the key is
// missing or empty, or its number passes 32 bits.
bool ReadIniNumber(const std::wstring& path, const wchar_t* key, uint32_t& value) {
    wchar_t text[256] = {};
    const DWORD n = GetPrivateProfileStringW(L"Sign", key, L"", text, sizeof text / sizeof text[0], path.c_str());
    const std::wstring_view read(text, n);
    if (read.empty()) return false;
    int32_t negative = 0;
    // Unsigned first, so "4294967295" is taken whole; then signed, so "-1" becomes 0xFFFFFFFF. A
    // text that starts with a number yet fits neither has passed 32 bits and fails, and any other
    // text counts as 0.
    if (ReadDecimalUInt32(read, value)) return true;
    if (ReadDecimalInt32(read, negative)) {
        value = static_cast<uint32_t>(negative);
        return true;
    }
    if (HasLeadingNumber(read)) return false;
    value = 0;
    return true;
}

}  // namespace

std::wstring SignsIniBesideLibrary() {
    const HMODULE library = GetModuleHandleW(kLibraryFileName);
    if (library == nullptr) return {};
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(library, path, MAX_PATH);
    // A return of MAX_PATH means the path was cut short, so it is treated as not found.
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring folder(path, n);
    const size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    folder.erase(cut);
    // The folder ends at the last separator, and the appended parts climb two levels:
    // C:\A\B\C\zelsansp.dll gives C:\A\B\C\..\..\Signs.ini, that is C:\A\Signs.ini.
    return folder + L"\\..\\..\\Signs.ini";
}

std::wstring ReadSignsIniVersion(const std::wstring& path) {
    uint32_t version = 0;
    uint32_t build = 0;
    if (!ReadIniNumber(path, L"Version", version) || version == 0xFFFFFFFF) return {};
    if (!ReadIniNumber(path, L"BuildNum", build) || build == 0xFFFFFFFF) return {};
    wchar_t text[64];
    // Version 0x00010203 with build 4 gives "0001020304". The build keeps only its low 16 bits,
    // and a part larger than its field width prints with more digits.
    std::swprintf(text, sizeof text / sizeof text[0], L"%04d%02d%02d%02d", static_cast<int>(version >> 16),
                  static_cast<int>((version >> 8) & 255), static_cast<int>(version & 255),
                  static_cast<int>(build & 0xFFFF));
    return text;
}

int64_t CurrentUnixTime() { return static_cast<int64_t>(std::time(nullptr)); }

HRESULT EngineVersions::QueryDovEngineInfo(EngineVersionInfoArray& engines) {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    std::wstring text;
    if (FAILED(GetConfigText(*config, Dov::kKeyEngineVersion, text))) return kServiceFailed;
    uint32_t version = 0;
    if (!ReadDecimalUInt32(text, version)) return kServiceFailed;
    engines.push_back({0, version, version});
    return 0;
}

HRESULT EngineVersions::QueryDovSignInfo(SignVersionInfoArray& signs) {
    std::wstring chosen = L"0";
    if (const ComRef<Dov::IDovConfig> config = FetchConfig(platform_)) {
        std::wstring allSign = L"0";
        std::wstring fileMonitor = L"0";
        std::wstring text;
        if (SUCCEEDED(GetConfigText(*config, Dov::kKeyAllSignVersion, text))) allSign = text;
        if (SUCCEEDED(GetConfigText(*config, Dov::kKeyFileMonitorSignVersion, text))) fileMonitor = text;
        // Equal values keep the file-monitor text.
        chosen = ClampedDecimalInt32(allSign) > ClampedDecimalInt32(fileMonitor) ? allSign : fileMonitor;
    }
    if (!signsIni_.empty()) {
        const std::wstring fromFile = ReadSignsIniVersion(signsIni_);
        if (ClampedDecimalInt32(chosen) < ClampedDecimalInt32(fromFile)) chosen = fromFile;
    }
    SignVersionInfo record;
    HRESULT hr = 0;
    uint32_t version = 0;
    // An empty chosen text keeps the record's default versions and succeeds; a text that does not
    // parse answers 3, yet the record is still appended.
    if (!chosen.empty()) {
        if (ReadDecimalUInt32(chosen, version)) {
            record.HighVersion = record.LowVersion = version;
        } else {
            hr = kServiceFailed;
        }
    }
    signs.push_back(record);
    return hr;
}

HRESULT EngineVersions::QueryLastScanTime(int64_t& time) {
    time = 0;
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    std::wstring text;
    if (FAILED(GetConfigText(*config, kLastScanTimeKey, text))) return 0;  // no scan was ever started
    uint32_t seconds = 0;
    // The time is read back as unsigned 32-bit seconds, so a stored value past that range answers
    // 3 with time 0.
    if (!ReadDecimalUInt32(text, seconds)) return kServiceFailed;
    time = seconds;
    return 0;
}

HRESULT EngineVersions::WriteLastScanTime() {
    const ComRef<Dov::IDovConfig> config = FetchConfig(platform_);
    if (!config) return kServiceFailed;
    const std::wstring now = std::to_wstring(CurrentUnixTime());
    return FAILED(config->SetValue(kLastScanTimeKey, now.c_str(), 1)) ? kServiceFailed : 0;
}

}  // namespace zel
