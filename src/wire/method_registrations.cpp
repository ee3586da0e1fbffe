/*
 * Expands the shared method list into one function-local static registrar per service method,
 * pairing each method's wide name with its request handler.
 */
#include "wire/method_registrations.h"

#include "ipc/method_table.h"
#include "wire/request_stubs.h"

// The two steps stringize the method name first and then paste L onto that literal, giving a wide
// literal such as L"CloseScanSession".
#define ZEL_WIDE_TEXT(text) L##text
#define ZEL_WIDE_NAME(Method) ZEL_WIDE_TEXT(#Method)

namespace zel {

void RegisterServiceMethods() {
#define ZEL_REGISTER_SCAN_SERVICE_METHOD(Method) \
    static const RegisterScanServiceMethod RegisterMethod_##Method(ZEL_WIDE_NAME(Method), &ScanServiceStub_##Method);
#define ZEL_REGISTER_SCAN_SERVICE_CONTROL_METHOD(Method)                                \
    static const RegisterScanServiceControlMethod RegisterMethod_##Method(ZEL_WIDE_NAME(Method), \
                                                                          &ScanServiceControlStub_##Method);

    // The statics are constructed in list order on the first call, so the table sees the methods
    // in the list's order.
    ZEL_SERVICE_METHODS(ZEL_REGISTER_SCAN_SERVICE_METHOD, ZEL_REGISTER_SCAN_SERVICE_CONTROL_METHOD)

#undef ZEL_REGISTER_SCAN_SERVICE_METHOD
#undef ZEL_REGISTER_SCAN_SERVICE_CONTROL_METHOD
}

}  // namespace zel
