// JsonArchive binds records to a JSON document in both directions with one binder per
// record. A binder is a free function
//     HRESULT Serialize<Record>(JsonArchive* archive, Record* record, bool write)
// that binds the record's members in a fixed order at the archive's current node (write:
// into the document, read: from it) and stops at the first failure, returning its code.
// Members are bound with SerializeMember (json_binders.h), which enters the member, binds
// it with the member type's JsonBinder and leaves it.
//
// The archive keeps a stack of frames, one per JSON node entered; the bottom one (the base
// frame) is bound by Load or Create to the first member of the document's root. Every
// scope pops exactly the frames it pushed, on success, on failure and when an exception
// passes, so after each ReadAt/WriteAt only the base frame is left.
//
// No jsoncpp exception leaves the archive: every node access checks the node's kind.
// Out of memory passes through as std::bad_alloc.
#pragma once

#include <windows.h>

#include <json/value.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/value_lists.h"
#include "base/result_codes.h"
#include "json/json_document.h"

namespace zel {

class JsonArchive;

// How a type is bound at the archive's current node. Specialise it for every record:
//     template <> struct JsonBinder<ScanTarget> {
//         static constexpr JsonBinderFunction<ScanTarget> Bind = &SerializeScanTarget;
//     };
// (in namespace zel, visible wherever ReadAt/WriteAt/SerializeMember meet the type). The
// scalars, strings, GUID, std::vector<T> of any bound T, IntUIntMap and the envelope records
// are bound in the json layer.
template <class T>
using JsonBinderFunction = HRESULT (*)(JsonArchive* archive, T* value, bool write);

template <class T>
struct JsonBinder;

struct JsonArchiveFrame {
    bool write = false;          // members/elements entered are created when absent
    Json::Value* node = nullptr; // null: not present (read) or the parent had no node
    // Member name, "array[]" for an array, "" for an element: a view of a name that
    // outlives the frame (the binder's text, the path being bound, the parent frame's
    // member names or the archive's base name).
    std::string_view name;
    unsigned index = 0;          // element index (element frames only)
    std::vector<std::string> memberNames;  // filled when a member walk starts here
    unsigned memberCursor = 0;             // next name of memberNames to visit
};

class JsonArchive {
public:
    JsonArchive() = default;
    JsonArchive(const JsonArchive&) = delete;
    JsonArchive& operator=(const JsonArchive&) = delete;

    // Parses NUL-terminated UTF-8 text and binds the base frame to the root's first member
    // (byte order of names, any name). Returns 0, kJsonParseFailed, kJsonNoTopMember (no
    // member, or the root is no object) or kJsonFirstNameUnreadable.
    HRESULT Load(const char* text);
    // New document {name: null} with the base frame bound to that member. Returns 0.
    HRESULT Create(const std::string& name);

    // Binds *value at the "/"-separated member path below the base frame, reading
    // (ReadAt) or writing (WriteAt). Returns 0 or the binder's code; kJsonEmptyFrameStack
    // when no document is bound.
    template <class T>
    HRESULT ReadAt(const std::string& path, T* value);
    template <class T>
    HRESULT WriteAt(const std::string& path, const T* value);

    const JsonDocument& Document() const noexcept { return document_; }

    // --- Frame machinery, for binders (prefer the scopes below to raw push/pop) ---

    // Pushes a frame for member `name` of the current node (created in write mode).
    void EnterMember(std::string_view name, bool write);
    // Pops the top frame; nothing when the stack is empty.
    void PopFrame();
    // 0, kJsonEmptyFrameStack (no frame) or kJsonMissingNode (the top frame has no node).
    HRESULT CheckCurrent() const;
    // True with no frame; false for a write frame; else true exactly when there is no node.
    bool IsCurrentMissing() const;
    // Whether the current node exists and is an object or null (entering a member in write
    // mode gives it a node).
    bool CurrentTakesMembers() const;
    // Removes member `name` of the current node. 0 or the CheckCurrent/removal code.
    HRESULT RemoveCurrentMember(const std::string& name);
    // Array walk: the array frame (write mode makes the current node an empty array), the
    // frame of element 0, and the step to the next element.
    void BeginArray(bool write);
    void EnterFirstElement(bool write);
    void NextElement();
    // Member walk over the current node's members in byte order of names; when they are
    // exhausted the frame has no node. A node that is no object has no members.
    void EnterFirstMember(bool write);
    void NextMember();
    // Name of the top frame (empty with no frame).
    std::string CurrentName() const;
    std::size_t FrameCount() const noexcept { return frames_.size(); }

    // Rebuilds the error path: the frame names from the base up to and including the
    // first frame without a node. The typed operations record it on failure.
    void RecordErrorPath();
    const std::vector<std::string>& ErrorPath() const noexcept { return errorPath_; }

    // --- Typed operations on the current node: 0, or the failure code (error path recorded)
    HRESULT WriteWString(const std::wstring& value);
    HRESULT ReadWString(std::wstring* value);
    HRESULT WriteString(const std::string& value);
    HRESULT ReadString(std::string* value);
    HRESULT WriteInt(int value);
    HRESULT ReadInt(int* value);
    HRESULT WriteLong(long value);
    HRESULT ReadLong(long* value);
    HRESULT WriteULong(unsigned long value);
    HRESULT ReadULong(unsigned long* value);
    HRESULT ReadUInt(unsigned int* value);  // written with WriteULong
    HRESULT WriteInt64(__int64 value);
    HRESULT ReadInt64(__int64* value);
    HRESULT WriteBool(bool value);
    HRESULT ReadBool(bool* value);

    // Two-way operations on the current node: `write` picks the write or read operation.
    HRESULT Serialize(bool write, std::wstring* value);
    HRESULT Serialize(bool write, unsigned long* value);
    HRESULT Serialize(bool write, unsigned int* value);
    HRESULT Serialize(bool write, int* value);
    HRESULT Serialize(bool write, __int64* value);
    HRESULT Serialize(bool write, GuidArray* value);
    HRESULT Serialize(bool write, WStringArray* value);

private:
    HRESULT BindRoot();
    void SetBaseMode(bool write);
    // CheckCurrent, then `convert` on the current node; records the error path on failure.
    template <class Convert>
    HRESULT OnCurrentNode(Convert convert);
    JsonArchiveFrame* Top() { return frames_.empty() ? nullptr : &frames_.back(); }

    JsonDocument document_;
    std::string baseName_;  // the base frame's name
    std::vector<JsonArchiveFrame> frames_;
    std::vector<std::string> errorPath_;
};

// Enters one member for the scope's lifetime.
class JsonArchiveNodeScope {
public:
    JsonArchiveNodeScope(JsonArchive* archive, std::string_view name, bool write)
        : archive_(archive) {
        archive_->EnterMember(name, write);
    }
    ~JsonArchiveNodeScope() { archive_->PopFrame(); }
    JsonArchiveNodeScope(const JsonArchiveNodeScope&) = delete;
    JsonArchiveNodeScope& operator=(const JsonArchiveNodeScope&) = delete;

private:
    JsonArchive* archive_;
};

// Enters a "/"-separated member path (a leading "/" gives an empty first name, a trailing
// one none) and pops one frame per name when it ends.
class JsonArchivePathScope {
public:
    JsonArchivePathScope(JsonArchive* archive, const std::string& path, bool write);
    ~JsonArchivePathScope();
    JsonArchivePathScope(const JsonArchivePathScope&) = delete;
    JsonArchivePathScope& operator=(const JsonArchivePathScope&) = delete;

private:
    JsonArchive* archive_;
    std::size_t depth_ = 0;
};

// The array frame of a sequence for the scope's lifetime.
class JsonArchiveArrayScope {
public:
    JsonArchiveArrayScope(JsonArchive* archive, bool write) : archive_(archive) {
        archive_->BeginArray(write);
    }
    ~JsonArchiveArrayScope() { archive_->PopFrame(); }
    JsonArchiveArrayScope(const JsonArchiveArrayScope&) = delete;
    JsonArchiveArrayScope& operator=(const JsonArchiveArrayScope&) = delete;

private:
    JsonArchive* archive_;
};

// The element frame of a sequence (starting at element 0) for the scope's lifetime.
class JsonArchiveElementScope {
public:
    JsonArchiveElementScope(JsonArchive* archive, bool write) : archive_(archive) {
        archive_->EnterFirstElement(write);
    }
    ~JsonArchiveElementScope() { archive_->PopFrame(); }
    void Next() { archive_->NextElement(); }
    JsonArchiveElementScope(const JsonArchiveElementScope&) = delete;
    JsonArchiveElementScope& operator=(const JsonArchiveElementScope&) = delete;

private:
    JsonArchive* archive_;
};

// The member walk of a map read (read mode) for the scope's lifetime.
class JsonArchiveMapReader {
public:
    explicit JsonArchiveMapReader(JsonArchive* archive) : archive_(archive) {
        archive_->EnterFirstMember(false);
    }
    ~JsonArchiveMapReader() { archive_->PopFrame(); }
    void Next() { archive_->NextMember(); }
    JsonArchiveMapReader(const JsonArchiveMapReader&) = delete;
    JsonArchiveMapReader& operator=(const JsonArchiveMapReader&) = delete;

private:
    JsonArchive* archive_;
};

template <class T>
HRESULT JsonArchive::ReadAt(const std::string& path, T* value) {
    if (frames_.empty()) return kJsonEmptyFrameStack;
    SetBaseMode(false);
    JsonArchivePathScope scope(this, path, false);
    return JsonBinder<T>::Bind(this, value, false);
}

template <class T>
HRESULT JsonArchive::WriteAt(const std::string& path, const T* value) {
    if (frames_.empty()) return kJsonEmptyFrameStack;
    SetBaseMode(true);
    JsonArchivePathScope scope(this, path, true);
    // Binders take a mutable record for both directions; writing leaves it unchanged.
    return JsonBinder<T>::Bind(this, const_cast<T*>(value), true);
}

}  // namespace zel
