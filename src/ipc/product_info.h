// The record of the service manager's product methods (its JSON form is
// wire/product_binders.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/value_lists.h"

namespace zel {

// A product known to the service manager. Members are bound in this order; every scalar
// travels as a JSON string.
struct ProductInfo {
    std::wstring ProductID;
    std::wstring ParentProductID;
    std::wstring RecommendProductID;
    __int64 InstallTime = 0;
    std::wstring ProductPath;
    std::wstring PluginPath;
    std::wstring WebPath;
    GuidArray ChildProductID;
    WStringArray ComponentArray;
    WStringArray ServiceProviderArray;
};

using ProductInfoArray = std::vector<ProductInfo>;

}  // namespace zel
