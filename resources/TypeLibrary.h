// The type library CircuitbayLib 1.0 (resource 1 of the module) as data: the control class, the
// dual interface IWirebayMain with its 44 members and the event interface without members. The
// server's dispatch, its type information and the type library's registration read it.
//
// Members keep the order of the interface, a property's reader before its writer; both
// accessors of a property share its dispatch id. Argument types are the automation types of the
// arguments: long is VT_I4, short VT_I2, char VT_I1, float VT_R4.
#pragma once

#include "platform/com/Com.h"

constexpr GUID LIBID_CircuitbayLib = MakeGuid("50A7B750-5721-41EA-BB33-E738BCC3367B");
constexpr CLSID CLSID_WirebayMain = MakeGuid("51161891-989D-4D53-A87C-2698E6B58B61");
constexpr IID IID_IWirebayMain = MakeGuid("3D056EDB-D650-4B8D-A8FA-C76080F7E6D2");
constexpr IID DIID__IWirebayMainEvents = MakeGuid("6FAFA883-5B17-4C5E-AF52-22045CFE7B26");
constexpr GUID APPID_Circuitbay = MakeGuid("16A1EB8B-5264-4F85-ADC7-C10CFF3602B3");

constexpr int IDR_TYPELIB = 1;  // the type library's resource
constexpr WORD TYPELIB_VERSION_MAJOR = 1;
constexpr WORD TYPELIB_VERSION_MINOR = 0;

// How a member is called; the values are the dispatch flags.
enum class EInvokeKind : WORD {
    Method = DISPATCH_METHOD,
    PropertyGet = DISPATCH_PROPERTYGET,
    PropertyPut = DISPATCH_PROPERTYPUT,
};

struct CTypeLibParam {
    const char16_t* pszName = nullptr;
    VARTYPE vt = VT_EMPTY;
};

constexpr int TYPELIB_MAX_PARAMS = 5;

struct CTypeLibMember {
    DISPID id = 0;
    const char16_t* pszName = nullptr;
    EInvokeKind eKind = EInvokeKind::Method;
    int nParams = 0;                                // the [in] arguments
    CTypeLibParam params[TYPELIB_MAX_PARAMS] = {};  // first argument first
    CTypeLibParam retval = {};                      // a reader's [out, retval] argument; VT_EMPTY otherwise
    const char16_t* pszHelp = nullptr;              // null: no help string
};

struct CTypeLibInterface {
    const char16_t* pszName = nullptr;
    IID iid = GUID_NULL;
    bool bDual = false;
    bool bNonExtensible = false;
    bool bOleAutomation = false;
    const CTypeLibMember* pMembers = nullptr;
    int nMembers = 0;

    const CTypeLibMember* begin() const { return pMembers; }
    const CTypeLibMember* end() const { return pMembers + nMembers; }
};

struct CTypeLibClass {
    const char16_t* pszName = nullptr;  // the class's name in the library
    CLSID clsid = GUID_NULL;
    bool bControl = false;
    bool bCreatable = false;
    const CTypeLibInterface* pDefault = nullptr;        // the default interface
    const CTypeLibInterface* pDefaultSource = nullptr;  // the default event interface
};

struct CTypeLibrary {
    const char16_t* pszName = nullptr;
    GUID libid = GUID_NULL;
    WORD wMajor = 0;
    WORD wMinor = 0;
    const CTypeLibClass* pClass = nullptr;
    const CTypeLibInterface* pInterface = nullptr;  // IWirebayMain
    const CTypeLibInterface* pEvents = nullptr;     // _IWirebayMainEvents
};

const CTypeLibrary& CircuitbayTypeLibrary();
