// The few Linux system calls the engine makes itself when it runs under Wine. Wine's own
// file calls resolve a file's full Unix path again at each rename and deletion (see
// README.md, Links), so a folder of that path swapped for a link leads them elsewhere.
// These act relative to the Unix descriptor of a folder the engine holds, which is that
// very folder whatever its path has come to mean since. Each call answers 0 (or a
// descriptor) on success and the negated errno on failure, as the kernel does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/win_handles.h"

namespace zel::dov::unix_calls {

struct DescriptorTraits {
    using Handle = int;
    static Handle Invalid() noexcept { return -1; }
    static bool IsValid(Handle fd) noexcept { return fd >= 0; }
    static void Close(Handle fd) noexcept;
};
using UniqueDescriptor = UniqueWinHandle<DescriptorTraits>;

constexpr int kNoSuchEntry = -2;  // -ENOENT
constexpr int kExists = -17;      // -EEXIST

// Whether the process runs under Wine, whose server hands out the descriptors below.
bool UnderWine();

// A descriptor of what the handle holds (its own open file description, shared with the
// handle's); an invalid one when not under Wine or when the server refuses.
UniqueDescriptor DescriptorOf(HANDLE handle);
// A handle for the descriptor (the handle gets a copy of it), for the access; null when
// the server refuses.
UniqueFileHandle HandleOf(int fd, ACCESS_MASK access);

// What a name in a folder, or an open descriptor (an empty name), is.
struct Status {
    uint64_t inode = 0;
    uint32_t device = 0;  // major << 20 | minor, as the kernel counts it
    bool regularFile = false;
    bool directory = false;
};
[[nodiscard]] int StatusAt(int folder, const std::string& name, Status* status);  // a link is not followed

// A new regular file of the name, for writing: never over an entry there, nor through a link.
[[nodiscard]] int CreateNew(int folder, const std::string& name);
// A new folder of the name; never over an entry there.
[[nodiscard]] int MakeFolder(int folder, const std::string& name);
[[nodiscard]] int Unlink(int folder, const std::string& name);
// Renames within the folder; replace false: fails with kExists when the new name is taken.
[[nodiscard]] int Rename(int folder, const std::string& from, const std::string& to, bool replace);
// The folder's entries, read through a descriptor of its own: each entry's name and inode
// to the visitor, which answers false to stop.
template <class Visit>
[[nodiscard]] int ForEachEntry(int folder, Visit&& visit);

namespace detail {
[[nodiscard]] int OpenListing(int folder);
[[nodiscard]] int ReadEntries(int listing, void* buffer, unsigned size);
}  // namespace detail

template <class Visit>
int ForEachEntry(int folder, Visit&& visit) {
    const int opened = detail::OpenListing(folder);
    if (opened < 0) return opened;
    const UniqueDescriptor listing(opened);
    alignas(8) unsigned char buffer[16384];
    for (;;) {
        const int got = detail::ReadEntries(listing.get(), buffer, sizeof buffer);
        if (got <= 0) return got;
        for (int at = 0; at < got;) {
            // linux_dirent64: inode, offset, record length, type, then the NUL-ended name.
            uint64_t inode;
            uint16_t length;
            memcpy(&inode, buffer + at, sizeof inode);
            memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = reinterpret_cast<const char*>(buffer + at + 19);
            if (!visit(std::string(name), inode)) return 0;
            at += length;
        }
    }
}

}  // namespace zel::dov::unix_calls
