// One holder's use of a process-wide object that stays open while anyone uses it (the
// debug log, the event log). The object counts uses: its TakeUse opens it when it is not
// open, its GiveBackUse closes it when the last use goes. A holder takes at most one use
// and gives back only the one it took, also when it is destroyed, so a holder that ends
// late never closes what a newer holder still uses.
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

    // Takes one use unless this holder has one; answers what the object's TakeUse
    // answered (whether it could open), 0 when the use was held already.
    HRESULT Take() {
        if (held_) return 0;
        const HRESULT opened = Instance().TakeUse();
        held_ = true;
        return opened;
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
