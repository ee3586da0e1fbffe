/*
 * Expands the pack list into explicit instantiations, compiling one SerializeRequestParams per
 * parameter signature.
 */
#include "wire/request_packs.h"

#define ZEL_DEFINE_REQUEST_PACK(...) \
    template HRESULT SerializeRequestParams(JsonArchive*, RequestParams<__VA_ARGS__>*, bool);

namespace zel {

ZEL_REQUEST_PACKS(ZEL_DEFINE_REQUEST_PACK)

}  // namespace zel
