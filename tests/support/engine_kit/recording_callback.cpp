/*
 * Implements both engine callback interfaces and turns each call into a RecordedEvent appended
 * under a lock. Record snapshots the object's information words at call time, along with its
 * process and cloud records where present. It then wakes waiters and runs the test's hook. Tests
 * read the log through Events and Count, or block in WaitForCount until the engine has reported
 * enough.
 */
#include "support/engine_kit/recording_callback.h"

#include <chrono>

namespace zel::engine_kit {

void* RecordingCallback::FindInterface(REFIID iid) {
    // IUnknown maps to the scan-callback base, so both requests yield the same pointer.
    if (iid == IID_IUnknown || iid == Dov::IID_IDovScanCallBack) return static_cast<Dov::IDovScanCallBack*>(this);
    if (iid == Dov::IID_IDovNetDetectCallBack) return static_cast<Dov::IDovNetDetectCallBack*>(this);
    return nullptr;
}

// The words are copied now because the engine may change the object after the callback returns; a
// null object or a failed GetInfo leaves the word fields at their defaults.
void RecordingCallback::Record(EventType type, Dov::IDovScanObject* object, HRESULT scanError, DWORD count,
                               Dov::IDovScanObject** items) {
    RecordedEvent event;
    event.type = type;
    event.scanErrorCode = scanError;
    event.itemCount = count;
    // itemCount keeps the count even when items is null, in which case no items are kept.
    for (DWORD i = 0; items != nullptr && i < count; ++i) event.items.push_back(ComRef<Dov::IDovScanObject>::Share(items[i]));
    event.threadId = GetCurrentThreadId();
    event.object = ComRef<Dov::IDovScanObject>::Share(object);
    const Dov::ScanObjectInfo* info = nullptr;
    if (object != nullptr && SUCCEEDED(object->GetInfo(&info)) && info != nullptr) {
        event.kind = info->kind;
        event.name = info->name != nullptr ? info->name : L"";
        event.threatFlag = info->threatFlag;
        event.virusName = info->virusName != nullptr ? info->virusName : L"";
        event.actionFlags = info->actionFlags;
        event.resultCode = info->resultCode;
        event.threatId = info->threatId;
        Dov::IDovProcessInfo* process = nullptr;
        const Dov::ProcessInfoRecord* record = nullptr;
        // QueryRecord can succeed with a null holder for an absent record, so both the result and
        // the pointer are checked; the process path and bits then stay empty and 0.
        if (SUCCEEDED(object->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(&process), 0)) &&
            process != nullptr) {
            if (SUCCEEDED(process->GetInfo(&record)) && record != nullptr) {
                event.processActionBits = record->actionBits;
                event.processPath = record->path != nullptr ? record->path : L"";
            }
            // The holder came back through a raw pointer, so it is released here by hand.
            process->Release();
        }
        Dov::IDovCloudVerdict* cloud = nullptr;
        const Dov::CloudVerdictRecord* verdict = nullptr;
        if (SUCCEEDED(object->QueryRecord(Dov::IID_IDovCloudVerdict, reinterpret_cast<void**>(&cloud), 0)) &&
            cloud != nullptr) {
            if (SUCCEEDED(cloud->GetInfo(&verdict)) && verdict != nullptr) {
                event.cloudVerdict = verdict->verdict;
                event.cloudStatus = verdict->processStatus;
            }
            cloud->Release();
        }
    }
    {
        // Only the append is locked, and the notify and hook run after the lock is dropped, so a
        // hook may call Events or Count without deadlocking.
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(event);
    }
    added_.notify_all();
    if (hook_) hook_(event);
}

HRESULT RecordingCallback::OnScanError(HRESULT code, DWORD, DWORD, DWORD, DWORD) {
    Record(EventType::ScanError, nullptr, code, 0, nullptr);
    return S_OK;
}

HRESULT RecordingCallback::OnObjectBegin(Dov::IDovScanObject* object) {
    // Only begin events sleep, so a scan of N objects lasts at least N times the delay.
    if (delay_ != 0) Sleep(delay_);
    Record(EventType::Begin, object, 0, 0, nullptr);
    return S_OK;
}

HRESULT RecordingCallback::OnObjectEnd(Dov::IDovScanObject* object) {
    Record(EventType::End, object, 0, 0, nullptr);
    return S_OK;
}

HRESULT RecordingCallback::CheckObjectError(Dov::IDovScanObject* object) {
    Record(EventType::CheckError, object, 0, 0, nullptr);
    return S_OK;
}

HRESULT RecordingCallback::RecheckObjectError(Dov::IDovScanObject* object) {
    Record(EventType::RecheckError, object, 0, 0, nullptr);
    return S_OK;
}

HRESULT RecordingCallback::OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) {
    // The first item stands in as the event's object; an empty or null batch gives a null object.
    Record(EventType::NetResults, items != nullptr && count > 0 ? items[0] : nullptr, 0, count, items);
    return S_OK;
}

std::vector<RecordedEvent> RecordingCallback::Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
}

size_t RecordingCallback::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_.size();
}

bool RecordingCallback::WaitForCount(size_t n, DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is checked before waiting, so a count already reached returns true at once,
    // and spurious wakeups are absorbed.
    return added_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return events_.size() >= n; });
}

}  // namespace zel::engine_kit
