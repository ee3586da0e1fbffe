#include "scan/provider_creator.h"

namespace zel {

namespace {
constexpr HRESULT kClassNotAvailable = static_cast<HRESULT>(0x80040111);
}

// The provider object is not part of this build yet: the class is listed, but creating
// it answers "class not available" and leaves the output untouched.
HRESULT CreateScanServiceProvider(const IID&, void**) { return kClassNotAvailable; }

}  // namespace zel
