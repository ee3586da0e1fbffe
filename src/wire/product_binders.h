// JSON form of the service manager's product record: members bound in the record's order,
// every scalar as a JSON string.
#pragma once

#include <windows.h>

#include "ipc/product_info.h"
#include "wire/record_binding.h"

namespace zel {

HRESULT SerializeProductInfo(JsonArchive* archive, ProductInfo* product, bool write);

ZEL_RECORD_BINDER(ProductInfo);

}  // namespace zel
