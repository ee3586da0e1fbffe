// The records of the service manager's product methods and their JSON binders.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "json/json_binders.h"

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

HRESULT SerializeProductInfo(JsonArchive* archive, ProductInfo* product, bool write);

template <>
struct JsonBinder<ProductInfo> {
    static constexpr JsonBinderFunction<ProductInfo> Bind = &SerializeProductInfo;
};

}  // namespace zel
