// One holder's use of a process-wide object that stays open while anyone uses it (the
// debug log, the event log, the component runtime). The object counts uses: its TakeUse
// opens it when it is not open and counts a use only when it is open afterwards; its
// GiveBackUse closes it when the last use goes. A holder takes at most one use and gives
// back only the one it took, also when it is destroyed, so a holder that ends late never
// closes what a newer holder still uses. A holder whose take failed holds nothing: its
// next Take tries again.
#pragma once

#include <windows.h>

namespace zel {

template <class Shared, Shared& (*Instance)()>
class SharedUse {
public:
    SharedUse() noexcept = default;
    ~SharedUse() { GiveBack(); }
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;

    // Takes one use unless this holder has one. Answers what the object's TakeUse
    // answered: 0 when this holder holds a use now, a failure when the object could not
    // be opened (then the holder holds nothing); 0 when the use was held already.
    HRESULT Take() {
        if (held_) return 0;
        const HRESULT taken = Instance().TakeUse();
        held_ = SUCCEEDED(taken);
        return taken;
    }
    // Gives back this holder's use, if it has one.
    void GiveBack() {
        if (!held_) return;
        held_ = false;
        Instance().GiveBackUse();
    }
    bool Held() const noexcept { return held_; }

private:
    bool held_ = false;
};

}  // namespace zel
