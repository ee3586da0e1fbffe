/*
 * Makes the Linux calls directly through the kernel entry instruction and bridges Windows handles
 * and Unix descriptors through two entries of Wine's ntdll. Every call goes through Call, which
 * repeats a call the kernel interrupted and answers the kernel's result as is: a descriptor or 0,
 * or a negated errno. The ntdll entries are looked up once; where either is missing, DescriptorOf
 * and HandleOf answer invalid results.
 */
#include "unix_calls.h"

#include <winternl.h>

#include <cstring>

namespace zel::dov::unix_calls {
namespace {

// Linux's numbers for the calls and flags used; the flags are the same on both targets.
#if defined(__x86_64__)
enum : intptr_t {
    kOpenAt = 257, kClose = 3, kMkdirAt = 258, kUnlinkAt = 263, kRenameAt2 = 316, kStatx = 332, kGetDents64 = 217,
    kFcntl = 72
};
#elif defined(__i386__)
enum : intptr_t {
    kOpenAt = 295, kClose = 6, kMkdirAt = 296, kUnlinkAt = 301, kRenameAt2 = 353, kStatx = 383, kGetDents64 = 220,
    kFcntl = 55
};
#else
#error "the engine's Linux calls are written for x86 and x86_64"
#endif
constexpr intptr_t kWriteOnly = 01, kCreate = 0100, kExclusive = 0200, kLargeFile = 0100000, kDirectory = 0200000,
                   kNoFollow = 0400000, kCloseOnExec = 02000000;
constexpr intptr_t kSetDescriptorFlags = 2, kCloseOnExecFlag = 1;  // fcntl
constexpr intptr_t kNoReplace = 1;               // renameat2
constexpr intptr_t kSymlinkNoFollow = 0x100;     // statx: a link is not followed
constexpr intptr_t kEmptyPath = 0x1000;          // statx of the descriptor itself
constexpr intptr_t kStatxTypeModeInode = 0x103;  // STATX_TYPE | STATX_MODE | STATX_INO
constexpr uint16_t kTypeMask = 0170000, kRegular = 0100000, kFolder = 0040000;

// Arguments go in the kernel's registers: rdi, rsi, rdx, r10, r8 on x86_64 (r10, not rcx, which
// the instruction overwrites along with r11), and ebx, ecx, edx, esi, edi on x86.
intptr_t SystemCall(intptr_t number, intptr_t a, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0, intptr_t e = 0) {
    intptr_t result;
#if defined(__x86_64__)
    register intptr_t r10 asm("r10") = d;
    register intptr_t r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
#else
    // ebx may hold the PIC register: saved around the call.
    asm volatile("push %%ebx\n\tmov %2, %%ebx\n\tint $0x80\n\tpop %%ebx"
                 : "=a"(result)
                 : "a"(number), "r"(a), "c"(b), "d"(c), "S"(d), "D"(e)
                 : "memory");
#endif
    return result;
}

constexpr intptr_t kInterrupted = -4;  // -EINTR

// Wine delivers its own signals to the process's threads: an interrupted call is made again.
intptr_t Call(intptr_t number, intptr_t a, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0, intptr_t e = 0) {
    intptr_t result;
    // Any other negative result leaves the loop and reaches the caller unchanged.
    do {
        result = SystemCall(number, a, b, c, d, e);
    } while (result == kInterrupted);
    return result;
}

intptr_t Text(const std::string& name) { return reinterpret_cast<intptr_t>(name.c_str()); }

// Wine's entries of ntdll (its wine/server.h declares them cdecl).
using HandleToFd = NTSTATUS(__cdecl*)(HANDLE handle, unsigned access, int* fd, unsigned* options);
using FdToHandle = NTSTATUS(__cdecl*)(int fd, unsigned access, unsigned attributes, HANDLE* handle);

struct WineEntries {
    HandleToFd handleToFd = nullptr;
    FdToHandle fdToHandle = nullptr;
};

// Filled once, on first use, by a static whose initialization is thread-safe; either entry that
// ntdll does not export stays null.
const WineEntries& Entries() {
    static const WineEntries entries = [] {
        WineEntries found;
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) return found;
        const auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(ntdll, name)); };
        found.handleToFd = reinterpret_cast<HandleToFd>(entry("wine_server_handle_to_fd"));
        found.fdToHandle = reinterpret_cast<FdToHandle>(entry("wine_server_fd_to_handle"));
        return found;
    }();
    return entries;
}

}  // namespace

void DescriptorTraits::Close(int fd) noexcept { Call(kClose, fd); }

bool UnderWine() { return Entries().handleToFd != nullptr && Entries().fdToHandle != nullptr; }

UniqueDescriptor DescriptorOf(HANDLE handle) {
    if (!UnderWine()) return UniqueDescriptor();
    int fd = -1;
    unsigned options = 0;
    if (!NT_SUCCESS(Entries().handleToFd(handle, 0, &fd, &options))) return UniqueDescriptor();
    // Owned from here, so a failed fcntl below closes it through reset.
    UniqueDescriptor descriptor(fd);
    // The server's copy is made without it: no program this process starts inherits it.
    if (Call(kFcntl, fd, kSetDescriptorFlags, kCloseOnExecFlag) != 0) descriptor.reset();
    return descriptor;
}

UniqueFileHandle HandleOf(int fd, ACCESS_MASK access) {
    HANDLE handle = nullptr;
    if (!UnderWine() || !NT_SUCCESS(Entries().fdToHandle(fd, access, 0, &handle))) return UniqueFileHandle();
    return UniqueFileHandle(handle);
}

int StatusAt(int folder, const std::string& name, Status* status) {
    // struct statx: one layout on every target.
    alignas(8) unsigned char record[256] = {};
    // An empty name with AT_EMPTY_PATH states the descriptor itself, as UnixFolder's constructor
    // and CreateNew use it.
    const intptr_t flags = kSymlinkNoFollow | (name.empty() ? kEmptyPath : 0);
    const intptr_t result = Call(kStatx, folder, Text(name), flags, kStatxTypeModeInode, reinterpret_cast<intptr_t>(record));
    if (result != 0) return static_cast<int>(result);
    uint16_t mode;
    uint32_t major, minor;
    // Offsets in struct statx: stx_mode 28, stx_ino 32, stx_dev_major 136, stx_dev_minor 140.
    memcpy(&mode, record + 28, sizeof mode);
    memcpy(&status->inode, record + 32, sizeof status->inode);
    memcpy(&major, record + 136, sizeof major);
    memcpy(&minor, record + 140, sizeof minor);
    // Example: major 8, minor 1 gives 8 << 20 | 1 = 8388609.
    status->device = (major << 20) | minor;
    status->regularFile = (mode & kTypeMask) == kRegular;
    status->directory = (mode & kTypeMask) == kFolder;
    return 0;
}

int CreateNew(int folder, const std::string& name) {
    // O_CREAT with O_EXCL fails with -EEXIST on any entry already there, a link included; the
    // umask narrows mode 0666.
    return static_cast<int>(Call(kOpenAt, folder, Text(name),
                                 kWriteOnly | kCreate | kExclusive | kNoFollow | kCloseOnExec | kLargeFile, 0666));
}

int MakeFolder(int folder, const std::string& name) {
    return static_cast<int>(Call(kMkdirAt, folder, Text(name), 0777));
}

// Flags 0: a folder of that name is not removed, and the call fails.
int Unlink(int folder, const std::string& name) { return static_cast<int>(Call(kUnlinkAt, folder, Text(name), 0)); }

int Rename(int folder, const std::string& from, const std::string& to, bool replace) {
    // Both names are relative to the same descriptor, so the entry never leaves the folder.
    return static_cast<int>(Call(kRenameAt2, folder, Text(from), folder, Text(to), replace ? 0 : kNoReplace));
}

namespace detail {

int OpenListing(int folder) {
    // Listing through a fresh descriptor means reading entries advances its own offset, not the
    // held folder's, and each listing starts from the first entry.
    static const std::string self = ".";
    return static_cast<int>(Call(kOpenAt, folder, Text(self), kDirectory | kNoFollow | kCloseOnExec | kLargeFile, 0));
}

int ReadEntries(int listing, void* buffer, unsigned size) {
    return static_cast<int>(Call(kGetDents64, listing, reinterpret_cast<intptr_t>(buffer), size));
}

}  // namespace detail
}  // namespace zel::dov::unix_calls
