// The interfaces through which a scan engine task reports to its client. The client
// implements them; the engine calls them on its own threads, never while it holds a
// lock of its own, and never after the task was closed.
//
// Order of one file's events: OnObjectBegin(file), then OnObjectBegin/OnObjectEnd of
// each of its members, then OnObjectEnd(file). Network verdicts for a file come after
// its end, in batches through IDovNetDetectCallBack::OnNetDetectResults.
#pragma once

#include "engine/dov_scan_object.h"

namespace Dov {

// {2A183E60-2C8F-4E2D-AEC4-7F6F3D981E98}
inline constexpr IID IID_IDovScanCallBack = {
    0x2A183E60, 0x2C8F, 0x4E2D, {0xAE, 0xC4, 0x7F, 0x6F, 0x3D, 0x98, 0x1E, 0x98}};
// {897F6D11-9406-46D2-9AFA-0308F451F836}
inline constexpr IID IID_IDovNetDetectCallBack = {
    0x897F6D11, 0x9406, 0x46D2, {0x9A, 0xFA, 0x03, 0x08, 0xF4, 0x51, 0xF8, 0x36}};

struct IDovScanCallBack : public IUnknown {
    // 3: an error while the current object was scanned; the four words are 0.
    virtual HRESULT STDMETHODCALLTYPE OnScanError(HRESULT code, DWORD word1, DWORD word2,
                                                  DWORD word3, DWORD word4) = 0;
    // 4, 5: an object begins and ends.
    virtual HRESULT STDMETHODCALLTYPE OnObjectBegin(IDovScanObject* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnObjectEnd(IDovScanObject* object) = 0;
    // 6: the engine failed on the object (its result code word is set); called before
    // the object's end.
    virtual HRESULT STDMETHODCALLTYPE CheckObjectError(IDovScanObject* object) = 0;
    // 7: the same check, after a processing action on the object failed.
    virtual HRESULT STDMETHODCALLTYPE RecheckObjectError(IDovScanObject* object) = 0;
};

struct IDovNetDetectCallBack : public IUnknown {
    // 3: a cloud query was sent for this many objects.
    virtual HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD count) = 0;
    // 4: progress of the cloud queries: answered, still waiting.
    virtual HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD answered, DWORD waiting) = 0;
    // 5: one batch of verdicts. Item 0 is the object asked about; when the batch has
    // more items and item 1's format record links to an object, items 1 and on lie
    // inside item 0.
    virtual HRESULT STDMETHODCALLTYPE OnNetDetectResults(IDovScanObject** items, DWORD count) = 0;
    // 6: the cloud could not be reached: failed queries, still waiting.
    virtual HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD failed, DWORD waiting) = 0;
};

}  // namespace Dov
