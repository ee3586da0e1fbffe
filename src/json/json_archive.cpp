/*
 * Moves through a JSON document with a stack of frames, each holding a name, a node pointer into
 * the document and a write flag. Load or Create resets the stack and pushes the base frame for the
 * root's first member. Member, path, array and member-walk steps then push, replace or pop frames
 * above it. Each typed read or write acts on the top frame's node through OnCurrentNode, which
 * fails on an empty stack or a missing node and then records the names that lead there.
 */
#include "json/json_archive.h"

#include <utility>

#include "json/json_binders.h"
#include "json/json_value_convert.h"

namespace zel {

namespace {

// This is the name of every array frame, and it shows up in recorded error paths.
const char kArrayFrameName[] = "array[]";

JsonArchiveFrame MakeFrame(bool write, std::string_view name) {
    JsonArchiveFrame frame;
    frame.write = write;
    frame.name = name;
    return frame;
}

}  // namespace

HRESULT JsonArchive::Load(const char* text) {
    // Frames are dropped before parsing because they point into the document that is being
    // replaced.
    frames_.clear();
    const HRESULT hr = document_.Parse(text);
    if (hr != 0) return hr;
    return BindRoot();
}

HRESULT JsonArchive::Create(const std::string& name) {
    frames_.clear();
    const HRESULT hr = document_.CreateRoot(name);
    if (hr != 0) return hr;
    return BindRoot();
}

// Records of the service nest a few levels deep: one allocation holds their frames.
constexpr size_t kFramesReserved = 8;

// Also reached from Create; on either path, success leaves exactly one frame and failure leaves
// none.
HRESULT JsonArchive::BindRoot() {
    frames_.clear();
    frames_.reserve(kFramesReserved);
    Json::Value* base = document_.GetFirstMember();
    if (base == nullptr) return kJsonNoTopMember;
    if (document_.GetFirstMemberName(&baseName_) != 0) return kJsonFirstNameUnreadable;
    // The base frame always starts as a write frame; SetBaseMode switches it for reading.
    JsonArchiveFrame frame = MakeFrame(true, baseName_);
    frame.node = base;
    frames_.push_back(std::move(frame));
    return 0;
}

void JsonArchive::SetBaseMode(bool write) {
    if (!frames_.empty()) frames_.front().write = write;
}

// Under a parent without a node the child gets none either, so a missing branch stays missing all
// the way down and the first typed access reports it.
void JsonArchive::EnterMember(std::string_view name, bool write) {
    JsonArchiveFrame frame = MakeFrame(write, name);
    if (const JsonArchiveFrame* top = Top(); top != nullptr && top->node != nullptr)
        frame.node = JsonDocument::GetMember(top->node, name, write);
    frames_.push_back(std::move(frame));
}

void JsonArchive::PopFrame() {
    if (!frames_.empty()) frames_.pop_back();
}

HRESULT JsonArchive::CheckCurrent() const {
    if (frames_.empty()) return kJsonEmptyFrameStack;
    if (frames_.back().node == nullptr) return kJsonMissingNode;
    return 0;
}

// A write frame never counts as missing; a read frame does when its node is null, and an empty
// stack always does, which ends the map read loop.
bool JsonArchive::IsCurrentMissing() const {
    if (frames_.empty()) return true;
    if (frames_.back().write) return false;
    return frames_.back().node == nullptr;
}

bool JsonArchive::CurrentTakesMembers() const {
    if (CheckCurrent() != 0) return false;
    const Json::Value& node = *frames_.back().node;
    return node.isObject() || node.isNull();
}

HRESULT JsonArchive::RemoveCurrentMember(const std::string& name) {
    const HRESULT hr = CheckCurrent();
    if (hr != 0) return hr;
    return JsonValueRemoveMember(frames_.back().node, name);
}

// The array frame shares its parent's node instead of naming a child; on write that node is reset
// to an empty array, so [1,2] becomes [] before any element is written.
void JsonArchive::BeginArray(bool write) {
    JsonArchiveFrame frame = MakeFrame(write, kArrayFrameName);
    if (JsonArchiveFrame* top = Top(); top != nullptr) {
        if (write && top->node != nullptr) *top->node = Json::Value(Json::arrayValue);
        frame.node = top->node;
    }
    frames_.push_back(std::move(frame));
}

// The element frame has an empty name, so an error path shows "array[]" followed by an empty name.
void JsonArchive::EnterFirstElement(bool write) {
    JsonArchiveFrame frame = MakeFrame(write, std::string_view());
    if (const JsonArchiveFrame* top = Top(); top != nullptr)
        frame.node = JsonDocument::GetElement(top->node, 0, write);
    frames_.push_back(std::move(frame));
}

// Replaces the element frame with the next index under the same array: after index 2 the new frame
// looks up index 3 and keeps the write flag.
void JsonArchive::NextElement() {
    if (frames_.empty()) return;
    JsonArchiveFrame frame = MakeFrame(frames_.back().write, frames_.back().name);
    frame.index = frames_.back().index + 1;
    frames_.pop_back();
    if (const JsonArchiveFrame* array = Top(); array != nullptr)
        frame.node = JsonDocument::GetElement(array->node, frame.index, frame.write);
    frames_.push_back(std::move(frame));
}

// The parent keeps a snapshot of its member names in byte order plus a cursor to the next one: for
// {"b":1,"a":2} the child is "a" and the cursor becomes 1.
void JsonArchive::EnterFirstMember(bool write) {
    JsonArchiveFrame frame = MakeFrame(write, std::string_view());
    if (JsonArchiveFrame* top = Top(); top != nullptr && top->node != nullptr) {
        // getMemberNames throws on a node that is neither object nor null.
        top->memberNames = top->node->isObject() ? top->node->getMemberNames()
                                                 : std::vector<std::string>();
        top->memberCursor = 0;
        if (!top->memberNames.empty()) {
            frame.name = top->memberNames.front();
            frame.node = JsonDocument::GetMember(top->node, frame.name, write);
            top->memberCursor = 1;
        }
    }
    frames_.push_back(std::move(frame));
}

// With names a and b, the first call yields b and moves the cursor to 2; the next call finds the
// cursor at the end, keeps the name b and looks up no node, so a read walk stops.
void JsonArchive::NextMember() {
    if (frames_.empty()) return;
    JsonArchiveFrame frame = MakeFrame(frames_.back().write, frames_.back().name);
    frames_.pop_back();
    if (JsonArchiveFrame* parent = Top();
        parent != nullptr && parent->memberCursor < parent->memberNames.size()) {
        frame.name = parent->memberNames[parent->memberCursor++];
        frame.node = JsonDocument::GetMember(parent->node, frame.name, frame.write);
    }
    frames_.push_back(std::move(frame));
}

std::string JsonArchive::CurrentName() const {
    return frames_.empty() ? std::string() : std::string(frames_.back().name);
}

// Collects names from the base down, ending at the first frame without a node: reading
// root/request/param_1 with no request gives root, request.
void JsonArchive::RecordErrorPath() {
    errorPath_.clear();
    for (const JsonArchiveFrame& frame : frames_) {
        errorPath_.emplace_back(frame.name);
        if (frame.node == nullptr) break;
    }
}

// Any failure, whether from the frame check or the converter, replaces the previous error path.
template <class Convert>
HRESULT JsonArchive::OnCurrentNode(Convert convert) {
    HRESULT hr = CheckCurrent();
    if (hr == 0) hr = convert(*frames_.back().node);
    if (hr != 0) RecordErrorPath();
    return hr;
}

HRESULT JsonArchive::WriteWString(const std::wstring& value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromWString(node, value); });
}
HRESULT JsonArchive::ReadWString(std::wstring* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToWString(node, value); });
}
HRESULT JsonArchive::WriteString(const std::string& value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromString(node, value); });
}
HRESULT JsonArchive::ReadString(std::string* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToString(node, value); });
}
HRESULT JsonArchive::WriteInt(int value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromInt(node, value); });
}
HRESULT JsonArchive::ReadInt(int* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToInt(node, value); });
}
HRESULT JsonArchive::WriteLong(long value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromLong(node, value); });
}
HRESULT JsonArchive::ReadLong(long* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToLong(node, value); });
}
HRESULT JsonArchive::WriteULong(unsigned long value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromULong(node, value); });
}
HRESULT JsonArchive::ReadULong(unsigned long* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToULong(node, value); });
}
HRESULT JsonArchive::ReadUInt(unsigned int* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToUInt(node, value); });
}
HRESULT JsonArchive::WriteInt64(__int64 value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromInt64(node, value); });
}
HRESULT JsonArchive::ReadInt64(__int64* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToInt64(node, value); });
}
HRESULT JsonArchive::WriteBool(bool value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueFromBool(node, value); });
}
HRESULT JsonArchive::ReadBool(bool* value) {
    return OnCurrentNode([&](Json::Value& node) { return JsonValueToBool(node, value); });
}

HRESULT JsonArchive::Serialize(bool write, std::wstring* value) {
    return write ? WriteWString(*value) : ReadWString(value);
}
HRESULT JsonArchive::Serialize(bool write, unsigned long* value) {
    return write ? WriteULong(*value) : ReadULong(value);
}
// An unsigned int goes out through the unsigned long writer but comes back through its own reader.
HRESULT JsonArchive::Serialize(bool write, unsigned int* value) {
    return write ? WriteULong(*value) : ReadUInt(value);
}
HRESULT JsonArchive::Serialize(bool write, int* value) {
    return write ? WriteInt(*value) : ReadInt(value);
}
HRESULT JsonArchive::Serialize(bool write, __int64* value) {
    return write ? WriteInt64(*value) : ReadInt64(value);
}
HRESULT JsonArchive::Serialize(bool write, GuidArray* value) {
    return SerializeGuidArray(this, value, write);
}
HRESULT JsonArchive::Serialize(bool write, WStringArray* value) {
    return SerializeWStringArray(this, value, write);
}

// Enters one member per slash-separated piece and counts them in depth_: "a/b" enters a then b
// (depth 2), "a/" enters only a, "a//b" enters a, an empty name, then b.
JsonArchivePathScope::JsonArchivePathScope(JsonArchive* archive, const std::string& path,
                                           bool write)
    : archive_(archive) {
    const std::string_view names(path);
    std::size_t start = 0;
    while (start < names.size()) {
        const std::size_t slash = names.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? names.size() : slash;
        archive_->EnterMember(names.substr(start, end - start), write);
        ++depth_;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

// Pops as many frames as the constructor pushed, so any frames pushed inside the scope must be
// gone by then, or the wrong ones are removed.
JsonArchivePathScope::~JsonArchivePathScope() {
    for (; depth_ > 0; --depth_) archive_->PopFrame();
}

}  // namespace zel
