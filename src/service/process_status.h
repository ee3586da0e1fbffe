// The outcome of one threat's processing, shared by the classification, the counters,
// the event log and the answers: the engine's own codes.
#pragma once

#include "engine/dov_process_status.h"

namespace zel {

using namespace Dov::process_status;

}  // namespace zel
