// The member chain of a record binder: each member is bound in turn at the archive's
// current node until the first failure, whose code the chain keeps; later members are
// neither read nor written.
//
//     return RecordBinding(archive, write)
//         .Member("TargetType", &target->TargetType)
//         .Member("TargetName", &target->TargetName)
//         .Code();
#pragma once

#include <windows.h>

#include "json/json_binders.h"

namespace zel {

class RecordBinding {
public:
    RecordBinding(JsonArchive* archive, bool write) : archive_(archive), write_(write) {}

    template <class T>
    RecordBinding& Member(const char* name, T* value) {
        if (code_ == 0) code_ = SerializeMember(archive_, name, value, write_);
        return *this;
    }

    HRESULT Code() const { return code_; }

private:
    JsonArchive* archive_;
    bool write_;
    HRESULT code_ = 0;
};

}  // namespace zel

// Makes Serialize<Record> the JsonBinder of Record (inside namespace zel).
#define ZEL_RECORD_BINDER(Record)                                         \
    template <>                                                           \
    struct JsonBinder<Record> {                                           \
        static constexpr JsonBinderFunction<Record> Bind = &Serialize##Record; \
    }
