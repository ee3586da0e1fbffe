// Test documents for records placed at "result" under "root".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "json/json_archive.h"

namespace zel {

// The compact text {"root":{"result":<value>}} with the writer's final line feed.
inline std::string ResultDocument(const std::string& valueJson) {
    return "{\"root\":{\"result\":" + valueJson + "}}\n";
}

// Writes `value` at "result" of a new document and prints it compactly.
template <class T>
std::string WriteResultCompact(const T& value) {
    JsonArchive archive;
    EXPECT_EQ(archive.Create("root"), 0);
    EXPECT_EQ(archive.WriteAt("result", &value), 0);
    EXPECT_EQ(archive.FrameCount(), 1u);
    std::string text;
    EXPECT_EQ(archive.Document().WriteCompact(&text), 0);
    return text;
}

// Reads *value from "result" of {"root":{"result":<valueJson>}}; the archive's code.
template <class T>
HRESULT ReadResult(const std::string& valueJson, T* value) {
    JsonArchive archive;
    const std::string text = "{\"root\":{\"result\":" + valueJson + "}}";
    EXPECT_EQ(archive.Load(text.c_str()), 0) << text;
    const HRESULT hr = archive.ReadAt("result", value);
    EXPECT_EQ(archive.FrameCount(), 1u);
    return hr;
}

}  // namespace zel
