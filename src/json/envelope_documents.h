// The request and answer documents of an IPC call.
//
// Request: {"<base>":{"request":{<pack>}}}; the base is the root's first member in byte
// order of names, whatever its name; the library itself always sends "root".
// Answer:  {"root":{"error":{"error_code":"<n>","error_msg":""},"result":<result>}}, with
// "result" only when error_code is 0.
#pragma once

#include <windows.h>

#include <string>

#include "json/envelope_records.h"
#include "json/json_archive.h"

namespace zel {

// --- Service side ---

// Parses a request and reads its pack at "request". Returns 0, the parse or base code,
// or the pack's code.
template <class Pack>
HRESULT ReadRequestDocument(const char* text, Pack* pack) {
    JsonArchive archive;
    const HRESULT hr = archive.Load(text);
    if (hr != 0) return hr;
    return archive.ReadAt("request", pack);
}

// Creates an answer archive holding the error member for `errorCode` (empty message).
HRESULT BeginAnswerDocument(JsonArchive* archive, HRESULT errorCode);

// The styled answer for `errorCode`; `result` is written only when errorCode is 0.
// Returns 0 or the code of the step that failed (then *text is unchanged).
template <class Result>
HRESULT WriteAnswerDocument(HRESULT errorCode, const Result& result, std::string* text) {
    JsonArchive archive;
    HRESULT hr = BeginAnswerDocument(&archive, errorCode);
    if (hr == 0 && errorCode == 0) hr = archive.WriteAt("result", &result);
    if (hr != 0) return hr;
    return archive.Document().WriteStyled(text);
}

// --- Client side (service-manager requests) ---

// The compact text of the archive's document without the writer's final line feed.
HRESULT WriteCompactWithoutLineFeed(const JsonArchive& archive, std::string* text);

// The compact request {"root":{"request":{<pack>}}} without the final line feed.
// Returns 0 or the pack's code (then *text is unchanged).
template <class Pack>
HRESULT WriteRequestDocument(const Pack& pack, std::string* text) {
    JsonArchive archive;
    HRESULT hr = archive.Create("root");
    if (hr == 0) hr = archive.WriteAt("request", &pack);
    if (hr != 0) return hr;
    return WriteCompactWithoutLineFeed(archive, text);
}

// Parses an answer (any base name) and reads its "error"; when that read fails its code
// is returned, when error_code is not 0 that code is returned; otherwise "result" is read
// into *result and its binder's code returned.
template <class Result>
HRESULT ReadAnswerDocument(const char* text, Result* result) {
    JsonArchive archive;
    HRESULT hr = archive.Load(text);
    if (hr != 0) return hr;
    CallError error;
    hr = archive.ReadAt("error", &error);
    if (hr != 0) return hr;
    if (error.error_code != 0) return error.error_code;
    return archive.ReadAt("result", result);
}

}  // namespace zel
