// Reference counting for the kit's in-process fakes (the engine's own, without a module
// count).
#pragma once

#include "dov_ref_counted.h"

namespace zel::engine_kit {

using dov_objects::ComPtr;

template <class Derived, class... Interfaces>
using KitObject = dov_objects::RefCounted<dov_objects::NoCount, Derived, Interfaces...>;

}  // namespace zel::engine_kit
