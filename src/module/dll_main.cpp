// The module entry point does no work: everything the library needs at load time is
// done by the load-time initialisation, and the module handle comes from the image base.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
