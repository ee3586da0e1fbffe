// What the service reports of the engine: the engine's version, the signature library's
// version (the newer of the engine's two signature versions and of the signature file
// "Signs.ini"), and the time of the last scan, which every session start stores.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "engine/dov_engine.h"
#include "service/engine_records.h"

namespace zel {

// "Signs.ini" two folders above the folder of this library's file ("zelsansp.dll" in
// the process, a path of at most 259 characters); empty when the file is not found.
std::wstring SignsIniBesideLibrary();

// [Sign] "Version" (year << 16 | month << 8 | day) and "BuildNum" as "YYYYMMDDBB"; empty
// when either key is missing, empty, 0xFFFFFFFF or a number past 32 bits. A key whose
// text has no digits counts as 0.
std::wstring ReadSignsIniVersion(const std::wstring& path);

// Seconds since 1970-01-01 00:00 UTC.
int64_t CurrentUnixTime();

class EngineVersions {
public:
    // platform: the session manager's (null: no configuration). signsIni: the signature
    // file, empty when there is none.
    EngineVersions(Dov::IDovPlatform* platform, std::wstring signsIni)
        : platform_(platform), signsIni_(std::move(signsIni)) {}

    // One record, "EngineType" 0 and both versions the stored engine version.
    [[nodiscard]] HRESULT QueryDovEngineInfo(EngineVersionInfoArray& engines);
    // One record; a missing configuration or signature file counts as version "0", and
    // only an unreadable chosen version answers 3 (with the versions 0).
    [[nodiscard]] HRESULT QueryDovSignInfo(SignVersionInfoArray& signs);
    // The stored time of the last session start, 0 when none was stored.
    [[nodiscard]] HRESULT QueryLastScanTime(int64_t& time);
    // Stores the current time as the last-scan time.
    [[nodiscard]] HRESULT WriteLastScanTime();

private:
    Dov::IDovPlatform* const platform_;
    const std::wstring signsIni_;
};

}  // namespace zel
