// Type information from the type library's description: an interface with its members, or a
// class (its GUID only). Member names match without regard to ASCII case, as automation names do.
#pragma once

#include "platform/com/Com.h"
#include "resources/TypeLibrary.h"

// The member of that id and kind; null for none.
const CTypeLibMember* FindMember(const CTypeLibInterface& itf, DISPID id, EInvokeKind eKind);
// Its position in the interface; -1 for none.
int FindMemberIndex(const CTypeLibInterface& itf, DISPID id, EInvokeKind eKind);

// rgszNames[0] names a member, the rest its arguments. rgMemId gets the member's id and each
// argument's position; a name that is not found gets DISPID_UNKNOWN and the call answers
// DISP_E_UNKNOWNNAME. E_INVALIDARG for no names, E_POINTER for a null array or name.
HRESULT IdsOfNames(const CTypeLibInterface* pItf, LPOLESTR* rgszNames, UINT cNames, MEMBERID* rgMemId);

// pItf null: the type information of a class, without members.
HRESULT CreateTypeInfo(const GUID& guid, const CTypeLibInterface* pItf, ITypeInfo** ppTInfo);
