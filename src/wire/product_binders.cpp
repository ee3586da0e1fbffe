/*
 * Binds the service manager's product record as one member chain that serves both reading and
 * writing, chosen by `write`.
 */
#include "wire/product_binders.h"

namespace zel {

HRESULT SerializeProductInfo(JsonArchive* archive, ProductInfo* product, bool write) {
    // The two array members come last, so a failure in any scalar leaves both arrays unread.
    return RecordBinding(archive, write)
        .Member("ProductID", &product->ProductID)
        .Member("ParentProductID", &product->ParentProductID)
        .Member("RecommendProductID", &product->RecommendProductID)
        .Member("InstallTime", &product->InstallTime)
        .Member("ProductPath", &product->ProductPath)
        .Member("PluginPath", &product->PluginPath)
        .Member("WebPath", &product->WebPath)
        .Member("ChildProductID", &product->ChildProductID)
        .Member("ComponentArray", &product->ComponentArray)
        .Member("ServiceProviderArray", &product->ServiceProviderArray)
        .Code();
}

}  // namespace zel
