// The 44 service methods as the dispatch tests see them, in registration order: where
// each is registered, its slot, the smallest request that reads, what the method then
// receives, and a typical result.
#pragma once

#include <ostream>
#include <vector>

namespace zel::test {

enum class Service { kScan, kControl };

struct ServiceMethodRow {
    const char* method;
    Service service;
    int slot;
    // The members of "request" besides "param_count" in the smallest request that reads
    // (JSON object text).
    const char* params;
    // The arguments the method receives, written back through their binders
    // ({"param_1":...[,"param_2":...]}); null: the same as params.
    const char* decoded = nullptr;
    // A typical result the method fills (JSON text); null: the method has no result.
    const char* result = nullptr;
    // The "/"-separated path below "request" of a sequence the request may carry (null:
    // none), and one valid element of it (JSON text).
    const char* sequence = nullptr;
    const char* element = nullptr;
};

const std::vector<ServiceMethodRow>& ServiceMethodRows();

inline std::ostream& operator<<(std::ostream& out, const ServiceMethodRow& row) { return out << row.method; }

}  // namespace zel::test
