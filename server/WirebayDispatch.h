// Dispatch of IWirebayMain by the type library's ids: each member of the interface is bound to
// the CWirebayMain operation of the same name.
//
// InvokeMember follows the automation conventions:
// - riid other than GUID_NULL: DISP_E_UNKNOWNINTERFACE.
// - No member of that id answers the flags: DISP_E_MEMBERNOTFOUND. DISPATCH_PROPERTYPUT calls
//   a writer; otherwise DISPATCH_METHOD calls a method and DISPATCH_PROPERTYGET a reader.
// - An argument count other than the member's: DISP_E_BADPARAMCOUNT.
// - Named arguments take their member's argument positions (from GetIDsOfNames); a writer's
//   value must be the one named argument DISPID_PROPERTYPUT. A named argument that fits no
//   position, or one already taken: DISP_E_PARAMNOTFOUND.
// - Each argument is changed to its declared type with VariantChangeType (a VARIANT argument is
//   passed as it is, references followed); its failure (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW,
//   DISP_E_BADVARTYPE) is the call's, with *puArgErr the argument's index in rgvarg.
// - The operation's own result is the call's, S_FALSE included; a failure comes back as
//   DISP_E_EXCEPTION with the operation's result in pExcepInfo->scode.
// - A reader's value goes to pVarResult, which is cleared first (and may be null).
#pragma once

#include "control/WirebayMain.h"
#include "platform/com/Com.h"
#include "resources/TypeLibrary.h"

// Each member of IWirebayMain has its binding, in the interface's order.
bool BindingsMatch(const CTypeLibInterface& itf);

HRESULT InvokeMember(CWirebayMain& control, const CTypeLibInterface& itf, DISPID dispIdMember, REFIID riid, WORD wFlags,
                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
