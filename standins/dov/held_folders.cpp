/*
 * Opens names relative to a held folder's handle and checks that what opened is the entry that
 * folder really lists. HoldFolderByName holds a top folder by path. OpenRealFolder then opens one
 * name below a HeldFolder with OpenInFolder. It accepts the result only when IsLinkOpened sees no
 * reparse point and a matching path, and ListedAsOpened finds the same file ID, without a reparse
 * flag, in the folder's own listing.
 */
#include "held_folders.h"

#include <windows.h>
#include <winternl.h>

#include "object_names.h"

namespace zel::dov {
namespace {

// Of ntdll, which the SDK headers leave out.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS infoClass, BOOLEAN singleEntry,
                                               PUNICODE_STRING pattern, BOOLEAN restartScan);
constexpr auto kFileIdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);

constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);

}  // namespace

NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG kind, UniqueFileHandle* opened) {
    UNICODE_STRING text;
    // The string points into name without a copy, and Length counts bytes, not characters.
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // SYNCHRONIZE is added because FILE_SYNCHRONOUS_IO_NONALERT needs it. FILE_OPEN_REPARSE_POINT
    // opens a link itself rather than its target.
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         kind | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // On failure *opened is left as it was.
    if (NT_SUCCESS(status)) opened->reset(handle);
    return status;
}

bool IsNotFound(NTSTATUS status) {
    return status == kNoSuchFile || status == kNameNotFound || status == kPathNotFound;
}

bool HoldFolderByName(const std::wstring& path, HeldFolder* held) {
    held->handle.reset(CreateFileW(path.c_str(), kHeldFolderAccess, kHeldFolderShare, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!held->handle) return false;
    held->finalPath = FinalPath(held->handle.get());
    return !held->finalPath.empty() && IdOf(held->handle.get(), &held->id);
}

Entry ListedEntry(const HeldFolder& folder, const std::wstring& name, ObjectId* id, bool* reparse) {
    UniqueFileHandle listing;  // a new handle: a listing's name pattern is set by its first query
    // An empty name relative to the folder's handle opens that folder again, and the ID check
    // below proves it is the same folder.
    if (!NT_SUCCESS(OpenInFolder(folder.handle.get(), std::wstring(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_DIRECTORY_FILE,
                                 &listing))) {
        return Entry::Unknown;
    }
    ObjectId listed;
    if (!IdOf(listing.get(), &listed) || !(listed == folder.id)) return Entry::Unknown;
    // Every entry is read and the name looked for among them: Wine reads a whole listing
    // through the folder's own descriptor, but looks a single name up by the folder's path.
    alignas(8) BYTE buffer[16384];
    // restartScan is TRUE only on the first query, so later queries continue where the previous
    // one stopped.
    for (BOOLEAN first = TRUE;; first = FALSE) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                                     kFileIdBothDirectoryInformation, FALSE, nullptr, first);
        // Either status ends the listing without a match, so the name is absent.
        if (status == kNoMoreFiles || status == kNoSuchFile) return Entry::Absent;
        if (!NT_SUCCESS(status)) return Entry::Unknown;
        for (ULONG at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            // FileNameLength is in bytes, and the comparison ignores case, as OBJ_CASE_INSENSITIVE
            // does in OpenInFolder.
            if (CompareStringOrdinal(entry->FileName, static_cast<int>(entry->FileNameLength / sizeof(wchar_t)),
                                     name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
                // A listing gives only the file index, so the volume comes from the folder, which
                // the ID check showed is the one listed.
                id->volume = folder.id.volume;
                id->index = static_cast<ULONGLONG>(entry->FileId.QuadPart);
                *reparse = (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                return Entry::Found;
            }
            // Entries are chained by offsets from each entry's start. 0 marks the last entry in
            // this buffer, and the outer loop then asks for more.
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

bool ListedAsOpened(const HeldFolder& folder, const std::wstring& name, HANDLE opened) {
    ObjectId id;
    ObjectId listed;
    bool reparse = true;
    // reparse is read only when ListedEntry answers Found, which sets it.
    return IdOf(opened, &id) && ListedEntry(folder, name, &listed, &reparse) == Entry::Found && !reparse &&
           listed == id;
}

FolderCheck OpenRealFolder(const HeldFolder& parent, const std::wstring& name, HeldFolder* opened) {
    UniqueFileHandle folder;
    const NTSTATUS status = OpenInFolder(parent.handle.get(), name, kHeldFolderAccess, kHeldFolderShare, FILE_OPEN,
                                         FILE_DIRECTORY_FILE, &folder);
    if (IsNotFound(status)) return FolderCheck::Missing;
    if (!NT_SUCCESS(status)) return FolderCheck::Failed;
    // IsLinkOpened compares attributes and path, and ListedAsOpened compares the listed ID. A
    // mismatch in either marks the name a link.
    if (IsLinkOpened(parent.finalPath, name, folder.get()) || !ListedAsOpened(parent, name, folder.get()))
        return FolderCheck::Link;
    opened->finalPath = FinalPath(folder.get());
    if (opened->finalPath.empty() || !IdOf(folder.get(), &opened->id)) return FolderCheck::Failed;
    // The handle moves into opened last, so on Link or Failed opened->handle is untouched, though
    // on Failed finalPath and id may already be overwritten.
    opened->handle = std::move(folder);
    return FolderCheck::Real;
}

bool IdOf(HANDLE object, ObjectId* id) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(object, &information)) return false;
    id->volume = information.dwVolumeSerialNumber;
    // For example, nFileIndexHigh 1 and nFileIndexLow 2 give index 0x100000002.
    id->index = (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

}  // namespace zel::dov
