// Built only into a test copy of the DLL: hands out a test provider that lives inside the
// DLL, so that a test reaches the method table the DLL filled while it loaded.
#include <windows.h>

#include "support/test_scan_provider.h"

// The provider answers `answerCode` from every method from now on.
extern "C" __declspec(dllexport) zel::IZelRequestDispatch* __stdcall ZelProbeProvider(HRESULT answerCode) {
    static zel::test::TestScanProvider provider;
    provider.answerCode = answerCode;
    return &provider;
}
