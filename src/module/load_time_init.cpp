// Load-time initialisation of the DLL, in one place so that its order is fixed (C++
// orders nothing across translation units). Runs before DllMain, under the loader lock.
//
// The class-level locks of the singletons (debug log, component runtime, base library)
// and the name-info lock are constant-initialised: they are valid from the moment the
// image is mapped, so they exist before any of the steps below can use them.
#include "host/zelcomm_config.h"
#include "module/provider_class.h"
#include "wire/method_registrations.h"

namespace {

struct LoadTimeInit {
    LoadTimeInit() {
        // 1-3. The class-level locks of DebugLog, QorComLibrary and ZelBaseLibrary: the
        //      constant-initialised zel::StaticMutex of each holder, nothing to run.
        // 4. Provider root (reads "zelcomm.dat"), kept until the process ends.
        zel::SPRootPath();
        // 5. The name-info lock: a constant-initialised zel::StaticMutex (host/name_info.cpp).
        // 6-7. The provider class and the provider.
        zel::RegisterProviderClass();
        // The request paths of the service methods (creates the method table).
        zel::RegisterServiceMethods();
    }
};

const LoadTimeInit loadTimeInit;

}  // namespace
