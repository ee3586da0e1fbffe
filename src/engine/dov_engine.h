// The scan engine's interfaces as the service and the engine both see them: scanned
// objects and their records, the client's callbacks, and the engine's components.
#pragma once

#include "engine/dov_components.h"
