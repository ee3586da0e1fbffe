// The threats of a session and what waits to become one: the threat list (its positions
// are the threat indices), the file records of containers and cloud batches per threat
// index, the member paths that lead to their container's index, the log overrides, the
// restored indices, and the per-file member lists that wait for their file's end.
// Beside the list, an index from each listed threat's name to its first position finds
// the threat a verdict is about without walking the list. Guarded by the callback's
// main lock: every caller holds it.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "callback/threat_path_text.h"
#include "base/win_handles.h"
#include "engine/dov_scan_object.h"
#include "service/threat_records.h"

namespace zel {

class ThreatBook {
public:
    using EngineRef = ComRef<Dov::IDovScanObject>;
    using Records = std::vector<VirtualFileResultEx>;
    using PathAndVirus = std::pair<std::wstring, std::wstring>;

    static constexpr uint32_t kNoThreat = 0xFFFFFFFF;

    // The threat list. Entries are only appended (an entry may hold no object). info is
    // the object's own information; an object whose information could not be read
    // (null) is never found by name.
    uint32_t Append(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    // The first listed threat whose name equals this one when only the letters A to Z
    // are folded (a null name is the empty one); kNoThreat when none is.
    uint32_t FindByName(const wchar_t* name) const;
    uint32_t Count() const { return static_cast<uint32_t>(threats_.size()); }
    Dov::IDovScanObject* At(uint32_t index) const { return threats_[index].get(); }
    const std::deque<EngineRef>& Threats() const { return threats_; }

    // File records per threat index; inserting an index already present changes nothing.
    const Records* RecordsOf(uint32_t index) const;
    void InsertRecords(uint32_t index, Records records);
    // The records of the threat whose member path this is; null when the path or its
    // index has none.
    Records* RecordsOfPath(const std::wstring& path);
    // Every member path of the current file that is already mapped leads to this index.
    void MapMemberPathsTo(uint32_t index);
    // The path leads to the index, replacing an earlier one.
    void MapPath(const std::wstring& path, uint32_t index) { pathMap_[path] = index; }

    // A path and virus name that stand for a threat object's own in the log and the
    // queries; inserted once per object.
    void AddOverride(const void* object, PathAndVirus pair) { overrides_.emplace(object, std::move(pair)); }
    const PathAndVirus* OverrideOf(const void* object) const;

    // Restored threat indices: never forgotten, not even by Clear.
    bool Restored(uint32_t index) const { return restored_.count(index) != 0; }
    void MarkRestored(const std::vector<uint32_t>& indices) { restored_.insert(indices.begin(), indices.end()); }

    // The current file's members: the member's path (mapped to index 0 until its
    // container ends), its record and its member flag.
    void AddMember(const std::wstring& path, VirtualFileResultEx record, uint32_t flag);
    // A processed member's record and flag (its path is mapped already).
    void AddMemberRecord(VirtualFileResultEx record, uint32_t flag);
    std::list<VirtualFileResultEx>& MemberRecords() { return memberRecords_; }
    const std::list<uint32_t>& MemberFlags() const { return memberFlags_; }
    // The engine reports one member more than an incompletely listed container holds.
    void DropLastMember();

    // Streams that wait for the next file or target end.
    bool HasPending() const { return !pending_.empty(); }
    void AddPending(EngineRef stream) { pending_.push_back(std::move(stream)); }
    std::list<EngineRef> TakePending() {
        std::list<EngineRef> taken;
        taken.swap(pending_);
        return taken;
    }

    // Empties the member lists and the waiting streams (every file end does).
    void ClearFileMembers();
    // Forgets every threat, record, path, override and member (not the restored set).
    void Clear();

private:
    std::deque<EngineRef> threats_;
    std::unordered_map<std::wstring, uint32_t> firstByName_;  // key: the name with A to Z folded
    std::map<uint32_t, Records> records_;
    std::map<std::wstring, uint32_t, NoCaseLess> pathMap_;
    std::map<const void*, PathAndVirus> overrides_;
    std::set<uint32_t> restored_;
    std::list<std::wstring> memberPaths_;
    std::list<VirtualFileResultEx> memberRecords_;
    std::list<uint32_t> memberFlags_;
    std::list<EngineRef> pending_;
};

}  // namespace zel
