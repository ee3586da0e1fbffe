// The entries of the host base library "zelbase.dll" that this library calls, with the
// types both sides agree on. All use the standard calling convention of exported
// functions; texts are NUL-terminated.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/result_codes.h"

namespace zel {

struct IZelRequestDispatch;

using ZelLogHandle = uint32_t;
using ZelConfigKey = uint32_t;

// The predefined root of the host's configuration store.
constexpr ZelConfigKey kZelConfigRoot = 2;
// The method "zel_nameinfo_query" of the host's name-info service "QNameInfoSys": four
// 32-bit values (a name-info context, a UTF-16 path, the answer record, 0), a code out.
using ZelNameInfoQueryFn = HRESULT(__stdcall*)(uint32_t context, const wchar_t* path, void* record,
                                              uint32_t reserved);

using ZelBaseCreateDebugLogFn = HRESULT(__stdcall*)(const char* name, ZelLogHandle* handle);
using ZelBaseDebugLogFn = HRESULT(__stdcall*)(ZelLogHandle handle, int32_t level, const char* text);
using ZelBaseCloseDebugLogFn = HRESULT(__stdcall*)(ZelLogHandle handle);
using ZelBaseRegisterSpDispatchFn = HRESULT(__stdcall*)(const wchar_t* serviceName, IZelRequestDispatch* dispatch);
using ZelBaseUnregisterSpDispatchFn = HRESULT(__stdcall*)(const wchar_t* serviceName,
                                                          IZelRequestDispatch* dispatch);
// (1, 1, UTF-8 JSON event text, its length in bytes including the terminator).
using ZelBasePostEventFn = HRESULT(__stdcall*)(uint32_t kind, uint32_t target, const char* json, uint32_t bytes);
using ZelBaseGetSystemMethodFn = HRESULT(__stdcall*)(const char* service, const char* method, void** function);
// Creates or opens the key under the parent (a key or kZelConfigRoot).
using ZelBaseCreateConfigKeyFn = HRESULT(__stdcall*)(ZelConfigKey parent, const wchar_t* name, ZelConfigKey* key);
using ZelBaseCloseConfigKeyFn = HRESULT(__stdcall*)(ZelConfigKey key);
// (key, 0, value name, buffer or null, buffer size in characters, size needed in
// characters): 0 or 234 with the size for a null buffer; 0 and the text with a buffer of
// that size; 2 or 0xE0020001 when the value does not exist.
using ZelBaseGetConfigFn = HRESULT(__stdcall*)(ZelConfigKey key, uint32_t reserved, const wchar_t* name,
                                              wchar_t* buffer, uint32_t size, uint32_t* needed);
// (key, 0, value name, value text, its length in characters including the terminator).
using ZelBaseSetConfigFn = HRESULT(__stdcall*)(ZelConfigKey key, uint32_t reserved, const wchar_t* name,
                                              const wchar_t* text, uint32_t length);

// The table order of the 52 entries; the first five are required for the binding.
enum ZelBaseSlot : int {
    kZelBaseInit,
    kZelBaseInitClient,
    kZelBaseStart,
    kZelBaseStop,
    kZelBaseFini,
    kZelBaseGetSystemMethod,
    kZelBaseRegisterUnhandledExceptionFilter,
    kZelBaseUnregisterUnhandledExceptionFilter,
    kZelBaseSetCrashPostOption,
    kZelBaseNotifyActivity,
    kZelBaseCreateConfigKey,
    kZelBaseOpenConfigKey,
    kZelBaseCloseConfigKey,
    kZelBaseGetConfig,
    kZelBaseSetConfig,
    kZelBaseDeleteConfigKey,
    kZelBaseEnumConfigKey,
    kZelBasePostEvent,
    kZelBaseRegisterEventNotify,
    kZelBaseUnregisterEventNotify,
    kZelBaseRegisterUriDispatch,
    kZelBaseUnregisterUriDispatch,
    kZelBaseStopHttp,
    kZelBaseResumeHttp,
    kZelBaseRegisterWebPath,
    kZelBaseUnregisterWebPath,
    kZelBaseRegisterSpDispatch,
    kZelBaseUnregisterSpDispatch,
    kZelBaseStopIpc,
    kZelBaseResumeIpc,
    kZelBaseCreateJob,
    kZelBaseCreateJobAsThreadToken,
    kZelBaseSetAndRunControlCpuJob,
    kZelBaseSetAndRunUserAwayJob,
    kZelBaseRunJob,
    kZelBaseStopJob,
    kZelBasePauseJob,
    kZelBaseResumeJob,
    kZelBaseWaitJob,
    kZelBaseWaitMultiJob,
    kZelBaseGetJobExitCode,
    kZelBaseGetJobStatus,
    kZelBaseCloseJob,
    kZelBaseCreateDebugLog,
    kZelBaseDebugLog,
    kZelBaseCloseDebugLog,
    kZelBaseLoadPluginPath,
    kZelBaseUnloadPluginPath,
    kZelBaseSystemQueryActiveUserToken,
    kZelBaseUncompressFile,
    kZelBaseLoadPlugin,
    kZelBaseUnloadPlugin,
    kZelBaseSlotCount
};
constexpr int kZelBaseRequiredSlots = 5;

// The exported names, in table order.
extern const char* const kZelBaseEntryNames[kZelBaseSlotCount];

}  // namespace zel
