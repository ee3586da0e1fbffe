// The same work on several threads at once: the threads are made first and released
// together, so the seconds cover the work and not the threads' creation.
#pragma once

#include <functional>

namespace zel::bench {

// Runs body once on each of the threads; answers the seconds from their release until
// the last has finished.
double ParallelSeconds(int threads, const std::function<void()>& body);

}  // namespace zel::bench
