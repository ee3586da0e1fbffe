/*
 * Registers the single provider class at load time. The class registry gets its creator and the
 * provider registry its name, both under kProviderClsid.
 */
#include "module/provider_class.h"

#include "module/class_registry.h"
#include "module/service_provider_registry.h"
#include "scan/provider_creator.h"

namespace zel {

void RegisterProviderClass() {
    static const ClassEntry entry{kProviderClsid, &CreateScanServiceProvider, kProviderName, 0};
    ClassRegistry::Instance().Register(entry);
    ServiceProviderRegistry::Instance().SetName(kProviderClsid, kProviderName);
}

}  // namespace zel
