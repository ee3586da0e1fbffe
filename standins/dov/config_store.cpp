/*
 * Stores named text values, per scope or unscoped, in memory and in one JSON file. Values set
 * without persistence stay in this process's map and win over the file. Each persistent Set reads
 * the whole file, changes one entry and replaces the file. A mutex named after the file, shared by
 * every process, is held around that whole sequence. A file that cannot be read is never
 * rewritten.
 */
#include "config_store.h"

#include <json/json.h>

#include "engine_paths.h"
#include "base/win_handles.h"
#include "named_lock.h"
#include "text.h"

namespace zel::dov {
namespace {

std::wstring MutexNameFor(const std::wstring& file) {
    std::wstring name = L"Global\\DovConfig-";
    // The lock name is the path lowercased, with separators and colons turned into '_'. For
    // example, L"C:\\Data\\config.json" gives L"Global\\DovConfig-c__data_config.json", so paths
    // that differ only in case share one lock.
    for (wchar_t c : file) name += (c == L'\\' || c == L'/' || c == L':') ? L'_' : static_cast<wchar_t>(towlower(c));
    return name;
}

// Scope names are "*" for unscoped and decimal otherwise, which is the form ReadFile parses back.
std::string ScopeName(DWORD scope) { return scope == kUnscoped ? std::string("*") : std::to_string(scope); }

}  // namespace

ConfigStore::ConfigStore(std::wstring file) : file_(std::move(file)), mutexName_(MutexNameFor(file_)) {}

bool ConfigStore::Set(DWORD scope, const std::wstring& key, const std::wstring& value, bool persist) {
    std::lock_guard<std::mutex> hold(lock_);
    // A value that is not persisted changes only this process's map and never touches the file.
    if (!persist) {
        processValues_[{scope, key}] = value;
        return true;
    }
    // A persistent set drops any in-memory value for the key, which would otherwise hide the
    // file's new value from Get.
    processValues_.erase({scope, key});
    // The named lock is held from the read to the write, so another process cannot change the file
    // in between and lose its change.
    NamedLockHold shared(mutexName_.c_str());
    Values values;
    // The file is rewritten from what it holds: one that cannot be read whole stays as it is.
    if (!ReadFile(values)) return false;
    values[{scope, key}] = value;
    return WriteFile(values);
}

std::optional<std::wstring> ConfigStore::Get(DWORD scope, const std::wstring& key) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto local = processValues_.find({scope, key});
    if (local != processValues_.end()) return local->second;
    Values values;
    {
        NamedLockHold shared(mutexName_.c_str());
        // A failed read is ignored here: values stays empty and the key reads as not found.
        ReadFile(values);
    }
    const auto stored = values.find({scope, key});
    if (stored == values.end()) return std::nullopt;
    return stored->second;
}

// The file: {"<scope or *>": {"<key>": "<value>", ...}, ...} in UTF-8. No file, an empty
// one or one that is no such object holds no values; false when it cannot be read whole.
bool ConfigStore::ReadFile(Values& values) const {
    std::string bytes;
    if (!ReadFileContentOrNothing(file_, bytes)) return false;
    if (bytes.empty()) return true;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Unparsable content, or content that is not an object, counts as an empty but readable file,
    // so the next persistent Set replaces it.
    if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors) || !root.isObject()) return true;
    for (const std::string& scopeName : root.getMemberNames()) {
        const Json::Value& scopeValues = root[scopeName];
        if (!scopeValues.isObject()) continue;
        DWORD scope = kUnscoped;
        if (scopeName != "*") {
            char* stop = nullptr;
            scope = std::strtoul(scopeName.c_str(), &stop, 10);
            // A scope name that is not wholly decimal, such as "1x", is skipped.
            if (*stop != '\0') continue;
        }
        for (const std::string& key : scopeValues.getMemberNames()) {
            // Members whose value is not a string are dropped, and a later write leaves them out.
            if (scopeValues[key].isString()) values[{scope, FromUtf8(key)}] = FromUtf8(scopeValues[key].asString());
        }
    }
    return true;
}

bool ConfigStore::WriteFile(const Values& values) const {
    Json::Value root(Json::objectValue);
    // The file is rebuilt whole from the map, with each scope's keys grouped under its name.
    for (const auto& [name, value] : values) root[ScopeName(name.first)][ToUtf8(name.second)] = ToUtf8(value);
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    return ReplaceFileContent(file_, Json::writeString(builder, root));
}

}  // namespace zel::dov
