// One scan of a folder by the stand-in engine, to its end, with auto clean off so that the
// tree stays as it was written for the next repetition.
#pragma once

#include <string>

#include "engine/dov_engine.h"

namespace zel::bench {

// A cloud-assisted task (created with a client identifier) also delivers the cloud's
// verdicts to net.
enum class CloudVerdicts { kOff, kOn };

// Answers whether the task was made, started and waited for.
bool RunEngineScan(Dov::IDovTaskManager* tasks, const std::wstring& folder, Dov::IDovScanCallBack* scan,
                   Dov::IDovNetDetectCallBack* net, CloudVerdicts cloud);

}  // namespace zel::bench
