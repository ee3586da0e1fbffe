/*
 * Runs one engine task over the folders to its end: client credentials are set only when cloud
 * verdicts are on, auto clean is turned off, the folders are appended in their order, and the task
 * is waited for without a time limit.
 */
#include "bench_support/engine_scan.h"

namespace zel::bench {

bool RunEngineScan(Dov::IDovTaskManager* tasks, const std::vector<std::wstring>& folders, Dov::IDovScanCallBack* scan,
                   Dov::IDovNetDetectCallBack* net, CloudVerdicts cloud) {
    Dov::EngineTaskParams params{};
    params.size = sizeof params;
    if (cloud == CloudVerdicts::kOn) {
        params.clientId = L"bench-cloud-client";
        params.clientKey = L"bench-cloud-key";
    }
    Dov::DovTask* task = nullptr;
    if (FAILED(tasks->CreateTask(&task, 0, &params)) || task == nullptr) return false;
    tasks->SetCallbacks(task, scan, net, 0);
    tasks->SetTaskOption(task, Dov::kOptionAutoClean, L"0");
    for (const std::wstring& folder : folders) tasks->AppendTarget(task, Dov::kTargetFolder, 1, folder.c_str(), 0, 0);
    // A scan counts as run only when StartTask succeeds and WaitTask answers exactly S_OK; the
    // task is closed either way.
    const bool ran = SUCCEEDED(tasks->StartTask(task, 0, 1)) && tasks->WaitTask(task, INFINITE, 0) == S_OK;
    tasks->CloseTask(task);
    return ran;
}

}  // namespace zel::bench
