// A client callback that records what an engine task reports: each event with a copy
// of the object's words at that moment. A test can slow every object down, or run its
// own code inside an event, to reach the engine's states while it works.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dov_engine.h"
#include "support/engine_kit/kit_object.h"

namespace zel::engine_kit {

enum class EventType { Begin, End, ScanError, CheckError, RecheckError, NetResults };

struct RecordedEvent {
    EventType type = EventType::Begin;
    ComRef<Dov::IDovScanObject> object;  // item 0 for NetResults; null for ScanError
    DWORD kind = 0;
    std::wstring name;
    DWORD threatFlag = 0;
    std::wstring virusName;
    DWORD actionFlags = 0;
    HRESULT resultCode = 0;
    DWORD threatId = 0;
    DWORD processActionBits = 0;  // 0 without a process record
    std::wstring processPath;
    HRESULT scanErrorCode = 0;    // ScanError
    DWORD itemCount = 0;          // NetResults
    std::vector<ComRef<Dov::IDovScanObject>> items;  // NetResults: every item of the batch
    DWORD cloudVerdict = 0;       // NetResults: item 0's cloud record
    DWORD cloudStatus = 0;
    DWORD threadId = 0;
};

class RecordingCallback final
    : public KitObject<RecordingCallback, Dov::IDovScanCallBack, Dov::IDovNetDetectCallBack> {
public:
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT code, DWORD, DWORD, DWORD, DWORD) override;
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) override;
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD, DWORD) override { return S_OK; }

    Dov::IDovScanCallBack* Scan() { return this; }
    Dov::IDovNetDetectCallBack* NetDetect() { return this; }

    std::vector<RecordedEvent> Events();
    size_t Count();
    // Waits until at least n events were recorded; false after the time limit.
    bool WaitForCount(size_t n, DWORD milliseconds);

    // Sleeps this long in every begin event (to make a scan last).
    void SetDelayPerObject(DWORD milliseconds) { delay_ = milliseconds; }
    // Runs inside every event, after it was recorded, on the engine's thread.
    void SetHook(std::function<void(const RecordedEvent&)> hook) { hook_ = std::move(hook); }

private:
    void Record(EventType type, Dov::IDovScanObject* object, HRESULT scanError, DWORD count,
                Dov::IDovScanObject** items);

    std::mutex lock_;
    std::condition_variable added_;
    std::vector<RecordedEvent> events_;
    volatile DWORD delay_ = 0;
    std::function<void(const RecordedEvent&)> hook_;
};

}  // namespace zel::engine_kit
