/*
 * Keeps a process-wide table of injected failures keyed by component name and slot. The table is
 * read once from the DOV_FAILURES environment variable at first use and changed later through
 * InjectFailure and ClearFailures. InjectedFailure answers the stored HRESULT or 0. One mutex
 * guards the map, and an atomic flag lets lookups skip the lock while the map is empty.
 */
#include "failure_injection.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace zel::dov {
namespace {

class FailureTable {
public:
    FailureTable() { ParseEnvironment(); }

    HRESULT Find(const char* component, DWORD slot) {
        // The release stores in Set and Clear pair with this acquire load, so a process with
        // nothing injected takes no lock here.
        if (!any_.load(std::memory_order_acquire)) return 0;
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = entries_.find({component, slot});
        return it == entries_.end() ? 0 : it->second;
    }
    void Set(const char* component, DWORD slot, HRESULT code) {
        std::lock_guard<std::mutex> hold(lock_);
        if (code == 0) {
            entries_.erase({component, slot});
        } else {
            entries_[{component, slot}] = code;
        }
        any_.store(!entries_.empty(), std::memory_order_release);
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.clear();
        any_.store(false, std::memory_order_release);
    }

private:
    void ParseEnvironment() {
        // The process environment itself: the C runtime's copy misses later changes.
        char text[1024];
        const DWORD length = GetEnvironmentVariableA("DOV_FAILURES", text, sizeof text);
        // 0 means unset or empty. A value too long for the buffer returns the size it needs, at
        // least 1024, and is then ignored whole.
        if (length == 0 || length >= sizeof text) return;
        std::string list(text, length);
        size_t start = 0;
        // Going up to and including size makes the piece after the last separator get parsed too.
        while (start <= list.size()) {
            size_t end = list.find_first_of(";,", start);
            if (end == std::string::npos) end = list.size();
            ParseEntry(list.substr(start, end - start));
            start = end + 1;
        }
        any_.store(!entries_.empty());
    }
    void ParseEntry(std::string entry) {
        entry.erase(0, entry.find_first_not_of(' '));
        entry.erase(entry.find_last_not_of(' ') + 1);
        const size_t dot = entry.find('.');
        if (dot == std::string::npos || dot == 0) return;
        const size_t equals = entry.find('=', dot);
        const std::string slotText = entry.substr(dot + 1, equals == std::string::npos ? std::string::npos : equals - dot - 1);
        char* stop = nullptr;
        const unsigned long slot = std::strtoul(slotText.c_str(), &stop, 10);
        if (slotText.empty() || *stop != '\0') return;
        HRESULT code = E_FAIL;
        if (equals != std::string::npos) {
            const std::string codeText = entry.substr(equals + 1);
            // Base 0 takes decimal, 0x hex or leading-zero octal, so "DataFile.1=0x10" stores 16,
            // while "DataFile.1" with no "=" stores E_FAIL. A code of 0 is refused, since 0 means
            // no failure.
            code = static_cast<HRESULT>(std::strtoul(codeText.c_str(), &stop, 0));
            if (codeText.empty() || *stop != '\0' || code == 0) return;
        }
        entries_[{entry.substr(0, dot), slot}] = code;
    }

    std::mutex lock_;
    std::map<std::pair<std::string, DWORD>, HRESULT> entries_;
    std::atomic<bool> any_{false};
};

FailureTable& Table() {
    static FailureTable table;
    return table;
}

}  // namespace

HRESULT InjectedFailure(const char* component, DWORD slot) { return Table().Find(component, slot); }
void InjectFailure(const char* component, DWORD slot, HRESULT code) { Table().Set(component, slot, code); }
void ClearFailures() { Table().Clear(); }

}  // namespace zel::dov
