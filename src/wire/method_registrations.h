// The load-time registration of the 44 service methods in the method table.
#pragma once

namespace zel {

// Enters every service method under its request path, in the fixed order of
// ZEL_SERVICE_METHODS (each registrar runs once per process; later calls do nothing).
// The first registration reads the scan service's name and creates the method table,
// the first control method's registration reads the control service's name.
void RegisterServiceMethods();

}  // namespace zel
