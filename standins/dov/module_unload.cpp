// What the engine gives back when it is unloaded while the process goes on, as the
// service unloads it with every Uninitialize. The C++ runtime and its thread library are
// linked into this library, and both keep per-thread state that only a thread's detach
// frees, or nothing at all:
// - the thread library's record of each thread that is not its own (an event and a
//   duplicate of the thread's handle), made by the runtime's one-time set-ups, which run
//   on the loading thread; an unload sends no thread a detach, so the unloading thread
//   is detached from the library by hand;
// - the runtime's key for each thread's exception state, made at the first ask and never
//   freed (the key table's lock, two semaphores). The runtime asks while it flushes the
//   library's own copies of the standard error streams at unload, because they flush
//   after every output; nothing is ever written to them, so they need not.
#include <windows.h>

#include <iostream>

namespace zel::dov {
namespace {

// Constructed after the streams: the <iostream> above makes them before anything of
// this file.
const bool kErrorStreamsBuffered = [] {
    std::cerr.unsetf(std::ios_base::unitbuf);
    std::wcerr.unsetf(std::ios_base::unitbuf);
    return true;
}();

// Runs the library's thread callbacks (the thread library's among them) for the calling
// thread as if it ended.
void DetachCallingThread(HINSTANCE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (entry.VirtualAddress == 0) return;
    const auto* directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + entry.VirtualAddress);
    auto* callback = reinterpret_cast<PIMAGE_TLS_CALLBACK*>(directory->AddressOfCallBacks);
    for (; callback != nullptr && *callback != nullptr; ++callback) (*callback)(module, DLL_THREAD_DETACH, nullptr);
}

}  // namespace
}  // namespace zel::dov

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    // reserved is null for an unload; at the end of the process nothing needs giving back.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) zel::dov::DetachCallingThread(module);
    return TRUE;
}
