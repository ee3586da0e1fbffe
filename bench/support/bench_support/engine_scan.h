// One scan of folders by the stand-in engine, to its end, with auto clean off so that the
// tree stays as it was written for the next repetition.
#pragma once

#include <string>
#include <vector>

#include "engine/dov_engine.h"

namespace zel::bench {

// A cloud-assisted task (created with a client identifier) also delivers the cloud's
// verdicts to net.
enum class CloudVerdicts { kOff, kOn };

// One task over the folders, in their order. Answers whether it was made, started and
// waited for.
bool RunEngineScan(Dov::IDovTaskManager* tasks, const std::vector<std::wstring>& folders, Dov::IDovScanCallBack* scan,
                   Dov::IDovNetDetectCallBack* net, CloudVerdicts cloud);

}  // namespace zel::bench
