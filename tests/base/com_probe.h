// Small component objects for the tests of the COM vocabulary: a probe with two
// interfaces, counted in the module's live objects or in none, that notes the module's
// live count while its destructor runs.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "base/qor_com_root.h"

namespace zel::test {

// {6F1A2B3C-1111-4A4A-9B9B-0123456789AB}
inline constexpr IID kIID_IProbeFirst = {0x6F1A2B3C, 0x1111, 0x4A4A, {0x9B, 0x9B, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
// {6F1A2B3C-2222-4A4A-9B9B-0123456789AB}
inline constexpr IID kIID_IProbeSecond = {0x6F1A2B3C, 0x2222, 0x4A4A, {0x9B, 0x9B, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
// {6F1A2B3C-3333-4A4A-9B9B-0123456789AB}: an interface no probe has.
inline constexpr IID kIID_IProbeAbsent = {0x6F1A2B3C, 0x3333, 0x4A4A, {0x9B, 0x9B, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};

struct IProbeFirst : IUnknown {
    virtual int STDMETHODCALLTYPE First() = 0;
};
struct IProbeSecond : IUnknown {
    virtual int STDMETHODCALLTYPE Second() = 0;
};

template <class RefCount>
class BasicProbe final : public BasicComObject<RefCount, BasicProbe<RefCount>, IProbeFirst, IProbeSecond> {
public:
    // liveInDestructor: where the destructor writes the module's live count.
    explicit BasicProbe(LONG* liveInDestructor = nullptr) : liveInDestructor_(liveInDestructor) {}
    ~BasicProbe() override {
        if (liveInDestructor_ != nullptr) *liveInDestructor_ = ModuleLiveObjects::Count();
    }

    void* FindInterface(REFIID iid) {
        if (iid == IID_IUnknown || iid == kIID_IProbeFirst) return static_cast<IProbeFirst*>(this);
        if (iid == kIID_IProbeSecond) return static_cast<IProbeSecond*>(this);
        return nullptr;
    }
    int STDMETHODCALLTYPE First() override { return 1; }
    int STDMETHODCALLTYPE Second() override { return 2; }

private:
    LONG* liveInDestructor_;
};

using CountedProbe = BasicProbe<QorRefCnt>;
using UncountedProbe = BasicProbe<UncountedRefCnt>;

}  // namespace zel::test
