// The kit's in-process fakes count in the library's reference-counting root, tied to no
// module count: a test's live-object checks see only the objects of the code under test.
#pragma once

#include "base/qor_com_root.h"

namespace zel::engine_kit {

template <class Derived, class... Interfaces>
using KitObject = BasicComObject<UncountedRefCnt, Derived, Interfaces...>;

}  // namespace zel::engine_kit
