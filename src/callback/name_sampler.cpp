/*
 * Fills a fixed array of names, skipping one that repeats the name stored just before it; Take
 * joins them with line feeds and empties the array.
 */
#include "callback/name_sampler.h"

namespace zel {

void NameSampler::Offer(const std::wstring& name) {
    if (Full()) return;
    if (count_ != 0 && names_[count_ - 1] == name) return;
    names_[count_++] = name;
}

std::wstring NameSampler::Take() {
    std::wstring joined;
    for (uint32_t i = 0; i < count_; ++i) {
        if (i != 0) joined += L'\n';
        joined += names_[i];
    }
    count_ = 0;
    return joined;
}

}  // namespace zel
