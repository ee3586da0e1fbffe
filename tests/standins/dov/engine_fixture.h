// A test's own engine: dov.dll loaded in-process with a data folder of the test, a folder
// tree to scan, and helpers that run a task to its end with a recording callback.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/win_handles.h"

#include "dov_test_markers.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/recording_callback.h"
#include "support/engine_kit/test_tree.h"
#include "support/test_name.h"

namespace zel::test {

using engine_kit::EventType;
using engine_kit::RecordedEvent;
using engine_kit::RecordingCallback;

inline std::vector<RecordedEvent> OfType(const std::vector<RecordedEvent>& events, EventType type) {
    std::vector<RecordedEvent> picked;
    for (const RecordedEvent& e : events) {
        if (e.type == type) picked.push_back(e);
    }
    return picked;
}
inline const RecordedEvent* EndOf(const std::vector<RecordedEvent>& events, const std::wstring& name) {
    for (const RecordedEvent& e : events) {
        if (e.type == EventType::End && e.name == name) return &e;
    }
    return nullptr;
}

// The names of the folder's files (not its folders), in the order listed.
inline std::vector<std::wstring> FileNamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    return names;
}

// The rename operations Windows carries out at the next restart, each name followed by
// '|'.
inline std::wstring PendingRenames() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    UniqueHKey hold(key);
    DWORD bytes = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes);
    for (wchar_t& c : value) {
        if (c == L'\0') c = L'|';
    }
    return value;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : tree_(CurrentTestName()),
          engine_(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")) {}

    void SetUp() override { ASSERT_TRUE(engine_.Ready()); }

    // A task with the recorder as both callbacks; auto clean off unless asked.
    Dov::DovTask* NewTask(bool cloud = false, bool autoClean = false) {
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        if (cloud) {
            params.clientId = L"pelo2-401";
            params.clientKey = L"abcdefgh12345678";
        }
        Dov::DovTask* task = nullptr;
        EXPECT_EQ(engine_.Tasks()->CreateTask(&task, 0, &params), S_OK);
        EXPECT_EQ(engine_.Tasks()->SetCallbacks(task, recorder_->Scan(), recorder_->NetDetect(), 0), S_OK);
        EXPECT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionAutoClean, autoClean ? L"1" : L"0"), S_OK);
        return task;
    }

    // wait bounds a hang, it does not measure a speed.
    void RunToEnd(Dov::DovTask* task, DWORD wait = 20000) {
        ASSERT_EQ(engine_.Tasks()->StartTask(task, 0, 1), S_OK);
        ASSERT_EQ(engine_.Tasks()->WaitTask(task, wait, 0), S_OK);
        DWORD state = 0;
        ASSERT_EQ(engine_.Tasks()->GetTaskState(task, &state), S_OK);
        ASSERT_EQ(state, Dov::kTaskFinished);
    }

    // Scans one folder or file to the end and answers the events.
    std::vector<RecordedEvent> Scan(const std::wstring& path, bool cloud = false) {
        Dov::DovTask* task = NewTask(cloud);
        EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, path.c_str(), 0, 0), S_OK);
        RunToEnd(task);
        EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
        return recorder_->Events();
    }

    engine_kit::TestTree tree_;
    engine_kit::LoadedEngine engine_;
    ComRef<RecordingCallback> recorder_ = RecordingCallback::Make();
};

}  // namespace zel::test
