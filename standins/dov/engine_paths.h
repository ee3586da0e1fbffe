// Where the engine keeps its files: configuration, trusted lists, quarantine. The data
// folder is DOV_DATA_DIR when that is set (tests give each process its own), else the
// folder "DovData" beside dov.dll.
#pragma once

#include <string>

namespace zel::dov {

std::wstring DataDirectory();
std::wstring DataFile(const wchar_t* name);
std::wstring QuarantineDirectory();

// Creates the folder and its missing parents; true when it exists afterwards.
bool EnsureDirectory(const std::wstring& path);

// Writes the bytes to a new temporary file beside path, flushed to the disk: its name,
// or "" (and nothing left) when that fails.
std::wstring WriteBeside(const std::wstring& path, const std::string& bytes);
// Writes the bytes to a temporary file beside path and moves it over path, so that a
// reader sees the old content or the new one, never a part.
bool ReplaceFileContent(const std::wstring& path, const std::string& bytes);
bool ReadFileContent(const std::wstring& path, std::string& bytes);

}  // namespace zel::dov
