/*
 * Keeps the session's threat list and the maps beside it. Append gives each object the next
 * position and files its folded name. Member paths enter at index 0 through AddMember until
 * MapMemberPathsTo points them at their container, and RecordsOfPath then follows path to index to
 * records. ClearFileMembers empties only the per-file lists, while Clear also drops threats,
 * records, paths and overrides but leaves restored_ untouched.
 */
#include "callback/threat_book.h"

namespace zel {

namespace {

std::wstring NameKey(const wchar_t* name) { return AsciiLower(name ? name : L""); }

}  // namespace

uint32_t ThreatBook::Append(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    // The size taken before the push is the position the new entry gets.
    const uint32_t index = static_cast<uint32_t>(threats_.size());
    threats_.push_back(EngineRef::Share(object));
    // emplace leaves an existing key alone, so a name keeps its earliest index: "Eicar" at 0 and
    // "EICAR" at 3 both give "eicar", and FindByName answers 0.
    if (info != nullptr) firstByName_.emplace(NameKey(info->name), index);
    return index;
}

uint32_t ThreatBook::FindByName(const wchar_t* name) const {
    const auto found = firstByName_.find(NameKey(name));
    return found != firstByName_.end() ? found->second : kNoThreat;
}

const ThreatBook::Records* ThreatBook::RecordsOf(uint32_t index) const {
    const auto found = records_.find(index);
    return found != records_.end() ? &found->second : nullptr;
}

void ThreatBook::InsertRecords(uint32_t index, Records records) { records_.emplace(index, std::move(records)); }

ThreatBook::Records* ThreatBook::RecordsOfPath(const std::wstring& path) {
    const auto index = pathMap_.find(path);
    if (index == pathMap_.end()) return nullptr;
    const auto found = records_.find(index->second);
    return found != records_.end() ? &found->second : nullptr;
}

void ThreatBook::MapMemberPathsTo(uint32_t index) {
    for (const std::wstring& path : memberPaths_) {
        const auto found = pathMap_.find(path);
        // Only paths already in the map are redirected; find is used so that no entry is created.
        if (found != pathMap_.end()) found->second = index;
    }
}

const ThreatBook::PathAndVirus* ThreatBook::OverrideOf(const void* object) const {
    const auto found = overrides_.find(object);
    return found != overrides_.end() ? &found->second : nullptr;
}

void ThreatBook::AddMember(const std::wstring& path, VirtualFileResultEx record, uint32_t flag) {
    memberPaths_.push_back(path);
    // emplace keeps an earlier mapping of a path that compares equal ignoring case.
    pathMap_.emplace(path, 0);
    AddMemberRecord(std::move(record), flag);
}

void ThreatBook::AddMemberRecord(VirtualFileResultEx record, uint32_t flag) {
    memberRecords_.push_back(std::move(record));
    memberFlags_.push_back(flag);
}

void ThreatBook::DropLastMember() {
    // A list of one record or none stays whole; the flag list is popped only when it has an entry.
    if (memberRecords_.size() <= 1) return;
    memberRecords_.pop_back();
    if (!memberFlags_.empty()) memberFlags_.pop_back();
}

void ThreatBook::ClearFileMembers() {
    memberRecords_.clear();
    memberPaths_.clear();
    pending_.clear();
    memberFlags_.clear();
}

void ThreatBook::Clear() {
    records_.clear();
    pathMap_.clear();
    threats_.clear();
    firstByName_.clear();
    ClearFileMembers();
    overrides_.clear();
}

}  // namespace zel
