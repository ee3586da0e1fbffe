/*
 * Measures how long a number of threads take to run the same body, releasing them together with
 * one event so that creating the threads stays outside the timed span.
 */
#include "bench_support/parallel_run.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "bench_support/interleaved_ratio.h"
#include "base/win_handles.h"

namespace zel::bench {

double ParallelSeconds(int threads, const std::function<void()>& body) {
    // Manual-reset and initially unsignalled, so one SetEvent wakes every waiting worker and stays
    // set.
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            WaitForSingleObject(go.get(), INFINITE);
            body();
        });
    }
    const double start = Now();
    SetEvent(go.get());
    for (std::thread& worker : workers) worker.join();
    return Now() - start;
}

}  // namespace zel::bench
