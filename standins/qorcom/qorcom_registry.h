// Where the component runtime finds its components, and how a component is entered.
//
// Registrations live in the machine's registry (HKEY_LOCAL_MACHINE):
//   SOFTWARE\Tarvo\QorCom\ProgID\<ProgID>      default value (REG_SZ): CLSID as GUID text
//   SOFTWARE\Tarvo\QorCom\CLSID\<GUID text>    default value (REG_SZ): full path of the
//                                              component DLL; value "ProgID": its ProgID
// GUID text is 36 upper-case hexadecimal digits 8-4-4-4-12 without braces.
//
// A component DLL exports QorDllGetClassObject(const CLSID*, const IID*, void**), which
// creates the object of that class and answers the requested interface of it.
//
// To register a component, either
//   - call RegisterQorComponent (link the static library `qorcom_registry`), or
//   - call qorcom.dll's QorRegisterServerW(path): it loads the DLL and enters every class
//     that the DLL's QorDllGetClassCount/QorDllGetClassInfo list, the class name taken
//     as the ProgID, or
//   - run `qorreg.exe add PROGID CLSID PATH` (or `qorreg.exe server PATH`).
#pragma once

#include <windows.h>

#include <string>

namespace qorcom {

extern const wchar_t kProgIdRoot[];  // SOFTWARE\Tarvo\QorCom\ProgID
extern const wchar_t kClsidRoot[];   // SOFTWARE\Tarvo\QorCom\CLSID

// Enters ProgID -> CLSID -> DLL path (replacing what either key held). Answers 0 or the
// registry's Win32 error code.
LONG RegisterQorComponent(const wchar_t* progId, const CLSID& clsid, const wchar_t* dllPath);
// Removes the ProgID's entry and the entry of the CLSID it names. Answers 0 or the
// registry's code (2 when the ProgID is not registered).
LONG UnregisterQorComponent(const wchar_t* progId);

// Lookups; each answers 0 or a Win32 error code (2 when not registered, 13 for a
// malformed CLSID text).
LONG FindClsidOfProgId(const wchar_t* progId, CLSID* clsid);
LONG FindPathOfClsid(const CLSID& clsid, std::wstring* dllPath);

// Strict reading of GUID text (36 characters, no braces; zel::GuidText writes it).
bool ParseClsidText(const std::wstring& text, CLSID* clsid);

}  // namespace qorcom
