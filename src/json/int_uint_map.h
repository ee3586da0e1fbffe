// IntUIntMap (base/value_lists.h): bound as an object whose member
// names are the keys and whose values are the counts, both as decimal text. An empty map
// writes nothing (the member stays null); a non-object reads as an empty map.
#pragma once

#include <windows.h>

#include "base/value_lists.h"
#include "json/json_binders.h"

namespace zel {

// Writing goes through a temporary member so that each key's text is the archive's own
// decimal form; the temporary member never stays in the document. Reading takes members in
// byte order of names, each name read as a number text is (blanks before, text after the
// digits ignored); a failing entry ends the read with its code and leaves *map unchanged;
// a key met again keeps its first entry.
HRESULT SerializeIntUIntMap(JsonArchive* archive, IntUIntMap* map, bool write);

template <>
struct JsonBinder<IntUIntMap> {
    static constexpr JsonBinderFunction<IntUIntMap> Bind = &SerializeIntUIntMap;
};

}  // namespace zel
