// The buffer of sampled scanned-object names: at most ten, filled one per sampler pass
// and emptied when taken. Guarded by the callback's main lock: every caller holds it.
#pragma once

#include <cstdint>
#include <string>

namespace zel {

class NameSampler {
public:
    static constexpr uint32_t kCapacity = 10;

    bool Full() const { return count_ >= kCapacity; }
    void Clear() { count_ = 0; }
    // Stores the name unless it repeats the last one stored (case included).
    void Offer(const std::wstring& name);
    // The stored names joined by line feeds; the buffer is empty afterwards.
    std::wstring Take();

private:
    std::wstring names_[kCapacity];
    uint32_t count_ = 0;
};

}  // namespace zel
