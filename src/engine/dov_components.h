// The scan engine's components: the platform (created by ProgID through the component
// runtime), its task managers, its configuration, its update control and the two
// trusted-item lists. Every operation answers a 32-bit code, negative for failure.
// Strings the engine hands out through an out pointer of type wchar_t** are allocated
// with CoTaskMemAlloc and freed by the caller with CoTaskMemFree; strings handed out
// through const wchar_t** stay owned by the engine object.
#pragma once

#include "engine/dov_callbacks.h"

namespace Dov {

inline constexpr char kPlatformProgId[] = "Dov.DovPlatform.1";
inline constexpr char kExtendFilterProgId[] = "Dov.DovExtendFilter.1";
inline constexpr char kPathNameFilterProgId[] = "Dov.DovPathNameFilter.1";

// {662CD32B-850C-4B3E-B733-4F60C589CD93}
inline constexpr IID IID_IDovPlatform = {
    0x662CD32B, 0x850C, 0x4B3E, {0xB7, 0x33, 0x4F, 0x60, 0xC5, 0x89, 0xCD, 0x93}};
// {A19D5261-53F5-47A3-BD68-A7ED4CF73619}
inline constexpr IID IID_IDovTaskManager = {
    0xA19D5261, 0x53F5, 0x47A3, {0xBD, 0x68, 0xA7, 0xED, 0x4C, 0xF7, 0x36, 0x19}};
// {DA55456B-07DF-44F7-B076-B75CD255AAFE}
inline constexpr IID IID_IDovLightTaskManager = {
    0xDA55456B, 0x07DF, 0x44F7, {0xB0, 0x76, 0xB7, 0x5C, 0xD2, 0x55, 0xAA, 0xFE}};
// {7E6FB58F-5C1D-40A8-91E8-A08927D3DEE8}
inline constexpr IID IID_IDovConfig = {
    0x7E6FB58F, 0x5C1D, 0x40A8, {0x91, 0xE8, 0xA0, 0x89, 0x27, 0xD3, 0xDE, 0xE8}};
// {9EA0A5D1-5B82-4BAE-994C-A8BDC6DC7DC1}
inline constexpr IID IID_IDovUpdateControl = {
    0x9EA0A5D1, 0x5B82, 0x4BAE, {0x99, 0x4C, 0xA8, 0xBD, 0xC6, 0xDC, 0x7D, 0xC1}};
// {2AF5DEE5-DB0B-4B7F-9A6B-3F2AFE7E3449}
inline constexpr IID IID_IDovExtendFilter = {
    0x2AF5DEE5, 0xDB0B, 0x4B7F, {0x9A, 0x6B, 0x3F, 0x2A, 0xFE, 0x7E, 0x34, 0x49}};
// {AFB58B23-D8AE-4A1C-8CF9-8D2CCB4918EC}
inline constexpr IID IID_IDovPathNameFilter = {
    0xAFB58B23, 0xD8AE, 0x4A1C, {0x8C, 0xF9, 0x8D, 0x2C, 0xCB, 0x49, 0x18, 0xEC}};

struct IDovPlatform : public IUnknown {
    // 3: starts the engine; the four words are 0.
    virtual HRESULT STDMETHODCALLTYPE Init(DWORD word1, DWORD word2, DWORD word3, DWORD word4) = 0;
    // 4: ends it; running tasks are stopped. The word is 0.
    virtual HRESULT STDMETHODCALLTYPE Uninit(DWORD word) = 0;
    DOV_UNUSED_SLOT(5)
    DOV_UNUSED_SLOT(6)
    DOV_UNUSED_SLOT(7)
    // 8: a new object of the engine's class named by its ProgID (kExtendFilterProgId ...).
    virtual HRESULT STDMETHODCALLTYPE CreateObject(const char* progId, REFIID iid, void** object) = 0;
    // 9: one of the platform's components (task managers, configuration, update control).
    virtual HRESULT STDMETHODCALLTYPE GetComponent(REFIID iid, void** component) = 0;
};

// Parameters of a new task: ten 32-bit words in the 32-bit build.
struct EngineTaskParams {
    DWORD size;                // sizeof(EngineTaskParams): 40 in the 32-bit build
    const wchar_t* clientId;   // set for cloud-assisted tasks, else null
    const wchar_t* clientKey;  // likewise
    DWORD reserved[7];
};
// Ten 32-bit words in the 32-bit build; the two texts are pointer-sized fields.
static_assert(sizeof(EngineTaskParams) == (sizeof(void*) == 4 ? 40 : 56), "task parameters layout");

// A task, as the task manager names it. Only the task manager reads it; it stays valid
// until CloseTask.
struct DovTask;

// Target types of AppendTarget.
constexpr DWORD kTargetFolder = 0x10003;
constexpr DWORD kTargetPath = 0x10005;       // a file or a folder
constexpr DWORD kTargetAllDrives = 0x20001;  // every fixed drive
constexpr DWORD kTargetMemory = 0x20003;
constexpr DWORD kTargetSystemFolder = 0x20005;
constexpr DWORD kTargetBootAreas = 0x10401;

// Task states (GetTaskState).
constexpr DWORD kTaskCreated = 1;
constexpr DWORD kTaskRunning = 2;
constexpr DWORD kTaskPaused = 3;
constexpr DWORD kTaskFinished = 4;
constexpr DWORD kTaskStopping = 5;

struct IDovTaskManager : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    DOV_UNUSED_SLOT(5)
    DOV_UNUSED_SLOT(6)
    // 7: a new task in state kTaskCreated; the reserved word is 0.
    virtual HRESULT STDMETHODCALLTYPE CreateTask(DovTask** task, DWORD reserved, const EngineTaskParams* params) = 0;
    // 8: stops the task, waits for its threads and forgets it; no callback of the task
    // runs after it returns.
    virtual HRESULT STDMETHODCALLTYPE CloseTask(DovTask* task) = 0;
    // 9: an option of this task alone (key and value texts).
    virtual HRESULT STDMETHODCALLTYPE SetTaskOption(DovTask* task, const wchar_t* key, const wchar_t* value) = 0;
    DOV_UNUSED_SLOT(10)
    // 11, 12: an option of every task of this manager, unscoped or for one scope.
    virtual HRESULT STDMETHODCALLTYPE SetOption(const wchar_t* key, const wchar_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) = 0;
    // 13: queues a threat object this task reported, to be acted on by its next start.
    virtual HRESULT STDMETHODCALLTYPE AddThreatToTask(DovTask* task, IDovScanObject* object) = 0;
    // 14: adds a target (kTarget*); the two trailing words are 0.
    virtual HRESULT STDMETHODCALLTYPE AppendTarget(DovTask* task, DWORD type, DWORD id, const wchar_t* path,
                                                   DWORD word1, DWORD word2) = 0;
    DOV_UNUSED_SLOT(15)
    // 16: runs the task on the engine's threads and returns at once. The first start
    // scans the targets; every later start acts on the queued threats. The words are 0, 1.
    virtual HRESULT STDMETHODCALLTYPE StartTask(DovTask* task, DWORD word1, DWORD word2) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopTask(DovTask* task) = 0;    // 17
    virtual HRESULT STDMETHODCALLTYPE PauseTask(DovTask* task) = 0;   // 18
    virtual HRESULT STDMETHODCALLTYPE ResumeTask(DovTask* task) = 0;  // 19
    // 20: waits until the task is no longer running (S_OK) or milliseconds have passed
    // (S_FALSE); INFINITE waits without limit. The word is 0.
    virtual HRESULT STDMETHODCALLTYPE WaitTask(DovTask* task, DWORD milliseconds, DWORD word) = 0;
    DOV_UNUSED_SLOT(21)
    virtual HRESULT STDMETHODCALLTYPE GetTaskState(DovTask* task, DWORD* state) = 0;  // 22
    DOV_UNUSED_SLOT(23)
    // 24: the client's callbacks; the task holds a reference to each until it is closed.
    virtual HRESULT STDMETHODCALLTYPE SetCallbacks(DovTask* task, IDovScanCallBack* scan,
                                                   IDovNetDetectCallBack* netDetect, DWORD word) = 0;
    // 25: the token the task's threads scan with; the task keeps its own duplicate.
    virtual HRESULT STDMETHODCALLTYPE SetToken(DovTask* task, const HANDLE* token, BOOL valid) = 0;
};

struct IDovLightTaskManager : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    DOV_UNUSED_SLOT(5)
    DOV_UNUSED_SLOT(6)
    DOV_UNUSED_SLOT(7)
    DOV_UNUSED_SLOT(8)
    DOV_UNUSED_SLOT(9)
    DOV_UNUSED_SLOT(10)
    DOV_UNUSED_SLOT(11)
    DOV_UNUSED_SLOT(12)
    virtual HRESULT STDMETHODCALLTYPE SetOption(const wchar_t* key, const wchar_t* value) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) = 0;  // 14
};

// Named text values, unscoped or per scope. persist 1 stores a value, shared with other
// processes; 0 keeps it in memory, for this platform only. A missing key answers kNotFound.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
struct IDovConfig : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    DOV_UNUSED_SLOT(5)
    DOV_UNUSED_SLOT(6)
    virtual HRESULT STDMETHODCALLTYPE SetValue(const wchar_t* key, const wchar_t* value, DWORD persist) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE GetValue(const wchar_t* key, wchar_t** value) = 0;  // 8
    DOV_UNUSED_SLOT(9)
    virtual HRESULT STDMETHODCALLTYPE SetScopedValue(DWORD scope, const wchar_t* key, const wchar_t* value,
                                                     DWORD persist) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE GetScopedValue(DWORD scope, const wchar_t* key, wchar_t** value) = 0;  // 11
};

constexpr DWORD kUpdateBegins = 1;
constexpr DWORD kUpdateEnds = 2;
struct IDovUpdateControl : public IUnknown {
    // 3: an update of the engine's files begins or ends; no task is created in between.
    virtual HRESULT STDMETHODCALLTYPE Notify(DWORD phase) = 0;
};

// A persistent list of texts (trusted extensions, trusted paths). Load and Save work on
// the engine's stored copy; Save replaces it whole or not at all.
struct IDovItemList : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    DOV_UNUSED_SLOT(5)
    virtual HRESULT STDMETHODCALLTYPE Load() = 0;  // 6
    DOV_UNUSED_SLOT(7)
    DOV_UNUSED_SLOT(8)
    DOV_UNUSED_SLOT(9)
    virtual HRESULT STDMETHODCALLTYPE Save() = 0;  // 10
    DOV_UNUSED_SLOT(11)
    DOV_UNUSED_SLOT(12)
    virtual HRESULT STDMETHODCALLTYPE Add(const wchar_t* text) = 0;  // 13
    DOV_UNUSED_SLOT(14)
    virtual HRESULT STDMETHODCALLTYPE ClearAll() = 0;  // 15
    // 16, 17: the texts in order, owned by the list object (valid until it changes or
    // is released); GetNext gives null after the last.
    virtual HRESULT STDMETHODCALLTYPE GetFirst(const wchar_t** text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNext(const wchar_t** text) = 0;
};
struct IDovExtendFilter : public IDovItemList {};
struct IDovPathNameFilter : public IDovItemList {};

// Option keys the engine reads (task options, task-manager options, configuration).
inline constexpr wchar_t kOptionArchive[] = L"dov.qorpfeng.enable_archive";
inline constexpr wchar_t kOptionAutoClean[] = L"dov.qorpfeng.enable_auto_clean_virus";
inline constexpr wchar_t kOptionQuarantineBeforeClean[] = L"dov.qorpfeng.quarantine_before_clean";
inline constexpr wchar_t kOptionOnlyProgramsAndDocuments[] = L"dov.qorpfeng.only_scan_prog_and_doc";
inline constexpr wchar_t kOptionDeleteWhenCleanFails[] = L"dov.qorpfeng.del_file_when_clean_failed";
inline constexpr wchar_t kOptionSizeFilter[] = L"dov.qorpfeng.enable_size_filter";
inline constexpr wchar_t kOptionSkipFileSize[] = L"dov.qorpfeng.skip_file_size";
inline constexpr wchar_t kOptionExtensionFilter[] = L"dov.qorpfeng.enable_exte_filter";
inline constexpr wchar_t kOptionPathFilter[] = L"dov.qorpfeng.enable_path_filter";
inline constexpr wchar_t kOptionFilterFileUpdated[] = L"dov.qorpfeng.filter_file_updated";

// Version keys the engine writes into its configuration when it starts.
inline constexpr wchar_t kKeyEngineVersion[] = L"dov.core.fei.bwmversion";
inline constexpr wchar_t kKeyAllSignVersion[] = L"dov.core.fei.allsign_libver";
inline constexpr wchar_t kKeyFileMonitorSignVersion[] = L"dov.core.fei.filemonsign_libver";

}  // namespace Dov
