// The parameter of methods without one and the result of methods without one:
// {"NullValue": "0"}. The value carries no meaning.
#pragma once

namespace zel {

struct NullResult {
    int NullValue = 0;
};

}  // namespace zel
