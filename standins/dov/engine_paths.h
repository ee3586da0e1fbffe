// Where the engine keeps its files: configuration, trusted lists, quarantine. The data
// folder is DOV_DATA_DIR when that is set (tests give each process its own), else the
// folder "DovData" beside dov.dll.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zel::dov {

std::wstring DataDirectory();
std::wstring DataFile(const wchar_t* name);
std::wstring QuarantineDirectory();

// Creates the folder and its missing parents; true when it exists afterwards.
bool EnsureDirectory(const std::wstring& path);

// The name of this thread's temporary file beside path: "<path>.<pid>-<tid>.new".
std::wstring TemporaryNameBeside(const std::wstring& path);
// Writes a new temporary file beside path (TemporaryNameBeside) with write and flushes
// it to the disk: its name, or "" (and nothing left) when that fails.
std::wstring WriteBeside(const std::wstring& path, const std::function<bool(HANDLE file)>& write);
// Writes the bytes to a temporary file beside path and moves it over path, so that a
// reader sees the old content or the new one, never a part. For small files.
bool ReplaceFileContent(const std::wstring& path, const std::string& bytes);
// The whole content of a small file (an index, a note). False, and no bytes, when it
// cannot be opened or its read fails, also part-way (GetLastError() says why).
bool ReadFileContent(const std::wstring& path, std::string& bytes);
// The same, a file (or folder) that does not exist read as no bytes.
bool ReadFileContentOrNothing(const std::wstring& path, std::string& bytes);

bool WriteAll(HANDLE file, const char* data, size_t size);
// Up to size bytes from the offset; false when the read fails.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size, DWORD* got);
// Copies the source from the offset to its end into the destination at its current
// position, in chunks of a bounded size: a file of any size in a 32-bit process.
bool CopyRest(HANDLE source, uint64_t offset, HANDLE destination);
// Whether the two files hold the same bytes (read in bounded chunks); false when either
// cannot be read.
bool SameContent(const std::wstring& a, const std::wstring& b);

}  // namespace zel::dov
