// The reference count of a live component object as it stands, read through the
// object's own AddRef and Release: the library keeps no accessor of its own for it.
#pragma once

#include <windows.h>

namespace zel::test {

// The object must be alive (the caller holds a reference).
template <class Object>
LONG ReferencesOf(Object* object) {
    object->AddRef();
    return static_cast<LONG>(object->Release());
}

template <class Ref>
auto ReferencesOf(const Ref& ref) -> decltype(ReferencesOf(ref.get())) {
    return ReferencesOf(ref.get());
}

}  // namespace zel::test
