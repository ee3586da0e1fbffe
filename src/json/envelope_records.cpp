/*
 * Binds the error member, the empty value and the parameter count, each inside a
 * JsonArchiveNodeScope on its own member.
 */
#include "json/envelope_records.h"

namespace zel {

namespace {

// A signed 32-bit member written with the int converter and read with the long one.
HRESULT SerializeSignedMember(JsonArchive* archive, const char* name, int* value, bool write) {
    JsonArchiveNodeScope member(archive, name, write);
    if (write) return archive->WriteInt(*value);
    long read = 0;
    const HRESULT hr = archive->ReadLong(&read);
    // long is 32 bits on Windows, so the cast keeps the value; *value is left untouched when the
    // read fails.
    if (hr == 0) *value = static_cast<int>(read);
    return hr;
}

}  // namespace

HRESULT SerializeCallError(JsonArchive* archive, CallError* error, bool write) {
    // When error_code fails, the call stops before error_msg is touched.
    const HRESULT hr = SerializeSignedMember(archive, "error_code", &error->error_code, write);
    if (hr != 0) return hr;
    return SerializeMember(archive, "error_msg", &error->error_msg, write);
}

HRESULT SerializeNullResult(JsonArchive* archive, NullResult* value, bool write) {
    JsonArchiveNodeScope member(archive, "NullValue", write);
    if (write) {
        archive->WriteInt(value->NullValue);
        return 0;
    }
    long read = 0;
    value->NullValue = archive->ReadLong(&read) == 0 ? static_cast<int>(read) : 0;
    return 0;
}

HRESULT SerializeParamCount(JsonArchive* archive, int* count, bool write) {
    // param_count goes through the same signed path as error_code.
    return SerializeSignedMember(archive, "param_count", count, write);
}

}  // namespace zel
