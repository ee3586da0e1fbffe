// The records of every request and answer envelope: the answer's error member, the empty
// value, and the parameter pack of a request.
#pragma once

#include <windows.h>

#include <string>

#include "base/null_result.h"
#include "json/json_binders.h"

namespace zel {

// The error member of every answer: {"error_code": signed decimal, "error_msg": text}.
struct CallError {
    int error_code = 0;
    std::string error_msg;  // UTF-8 bytes as they are; the service leaves it empty
};

// A request's parameters: {"param_count", "param_1"[, "param_2"]}. param_count starts as
// the form's count (1 or 2; 1 for RequestParams<NullResult>); a reader requires and
// converts it but never examines it.
template <class Param1, class Param2 = void>
struct RequestParams {
    int param_count = 2;
    Param1 param_1{};
    Param2 param_2{};
};

template <class Param1>
struct RequestParams<Param1, void> {
    int param_count = 1;
    Param1 param_1{};
};

// "error_code" (written as int, read as long), then "error_msg". 0 or the first failure.
HRESULT SerializeCallError(JsonArchive* archive, CallError* error, bool write);

// Always 0: a "NullValue" that is absent or malformed reads as 0 (the error path is still
// recorded), so a no-parameter request needs only "param_count".
HRESULT SerializeNullResult(JsonArchive* archive, NullResult* value, bool write);

// "param_count" (written as int, read as long); the parameters are bound only after it.
HRESULT SerializeParamCount(JsonArchive* archive, int* count, bool write);

// "param_count", "param_1"[, "param_2"], each with its JsonBinder; stops at the first failure.
template <class Param1, class Param2>
HRESULT SerializeRequestParams(JsonArchive* archive, RequestParams<Param1, Param2>* params,
                               bool write) {
    HRESULT hr = SerializeParamCount(archive, &params->param_count, write);
    if (hr != 0) return hr;
    hr = SerializeMember(archive, "param_1", &params->param_1, write);
    if (hr != 0) return hr;
    return SerializeMember(archive, "param_2", &params->param_2, write);
}

template <class Param1>
HRESULT SerializeRequestParams(JsonArchive* archive, RequestParams<Param1>* params,
                               bool write) {
    const HRESULT hr = SerializeParamCount(archive, &params->param_count, write);
    if (hr != 0) return hr;
    return SerializeMember(archive, "param_1", &params->param_1, write);
}

template <>
struct JsonBinder<CallError> {
    static constexpr JsonBinderFunction<CallError> Bind = &SerializeCallError;
};

template <>
struct JsonBinder<NullResult> {
    static constexpr JsonBinderFunction<NullResult> Bind = &SerializeNullResult;
};

template <class Param1, class Param2>
struct JsonBinder<RequestParams<Param1, Param2>> {
    static HRESULT Bind(JsonArchive* archive, RequestParams<Param1, Param2>* params,
                        bool write) {
        return SerializeRequestParams(archive, params, write);
    }
};

}  // namespace zel
