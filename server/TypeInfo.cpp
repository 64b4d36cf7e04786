/*
 * Looks up names and ids in the type library's member tables. IdsOfNames turns a member name and
 * its argument names into ids, and CTypeInfo offers the same lookup through ITypeInfo, together
 * with the way back from id to name. FindMemberIndex finds a member by id and kind, since a
 * property's reader and writer share an id. The tables are only pointed to, not copied, so they
 * must outlive the type information made from them.
 */
#include "server/TypeInfo.h"

#include <new>

#include "server/CircuitbayModule.h"

namespace {

// Letters outside A to Z pass unchanged and so have to match exactly.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool SameName(const char16_t* pszA, const char16_t* pszB) {
    for (;; ++pszA, ++pszB) {
        if (LowerAscii(*pszA) != LowerAscii(*pszB)) return false;
        // Both characters are equal here, so one test for the terminator covers both strings. A
        // shorter name already differs where it ends.
        if (!*pszA) return true;
    }
}

// The first member of that name: a property's reader, whose id its writer shares.
const CTypeLibMember* FindByName(const CTypeLibInterface& itf, const char16_t* pszName) {
    for (const CTypeLibMember& m : itf)
        if (SameName(m.pszName, pszName)) return &m;
    return nullptr;
}

// The argument's position in any member of that name (a property's writer holds its argument).
DISPID FindArgument(const CTypeLibInterface& itf, const char16_t* pszMember, const char16_t* pszArg) {
    // The search goes on past the first match, because a property's reader may have no parameters
    // while its writer does. The position found serves as the argument's DISPID.
    for (const CTypeLibMember& m : itf) {
        if (!SameName(m.pszName, pszMember)) continue;
        for (int i = 0; i < m.nParams; ++i)
            if (SameName(m.params[i].pszName, pszArg)) return i;
    }
    return DISPID_UNKNOWN;
}

class CTypeInfo : public CModuleObject<ITypeInfo> {
public:
    CTypeInfo(const GUID& guid, const CTypeLibInterface* pItf) : m_guid(guid), m_pItf(pItf) {}

    HRESULT GetGuid(GUID* pguid) override {
        if (!pguid) return E_POINTER;
        *pguid = m_guid;
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override {
        return IdsOfNames(m_pItf, rgszNames, cNames, pMemId);
    }
    HRESULT GetName(MEMBERID memid, BSTR* pbstrName) override {
        if (!pbstrName) return E_POINTER;
        *pbstrName = nullptr;
        if (m_pItf) {
            // Reader and writer share both id and name, so the first match will do. The caller
            // owns the string.
            for (const CTypeLibMember& m : *m_pItf) {
                if (m.id != memid) continue;
                *pbstrName = SysAllocString(m.pszName);
                return *pbstrName ? S_OK : E_OUTOFMEMORY;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

private:
    GUID m_guid;
    const CTypeLibInterface* m_pItf;
};

}  // namespace

const CTypeLibMember* FindMember(const CTypeLibInterface& itf, DISPID id, EInvokeKind eKind) {
    int nIndex = FindMemberIndex(itf, id, eKind);
    return nIndex < 0 ? nullptr : &itf.pMembers[nIndex];
}

int FindMemberIndex(const CTypeLibInterface& itf, DISPID id, EInvokeKind eKind) {
    for (int i = 0; i < itf.nMembers; ++i)
        if (itf.pMembers[i].id == id && itf.pMembers[i].eKind == eKind) return i;
    return -1;
}

HRESULT IdsOfNames(const CTypeLibInterface* pItf, LPOLESTR* rgszNames, UINT cNames, MEMBERID* rgMemId) {
    if (!rgszNames || !rgMemId) return E_POINTER;
    if (cNames == 0) return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i) {
        // Ids are preset as the names are checked, so an unknown member leaves all of them at
        // DISPID_UNKNOWN.
        rgMemId[i] = DISPID_UNKNOWN;
        if (!rgszNames[i]) return E_POINTER;
    }
    const CTypeLibMember* pMember = pItf ? FindByName(*pItf, rgszNames[0]) : nullptr;
    if (!pMember) return DISP_E_UNKNOWNNAME;
    rgMemId[0] = pMember->id;
    HRESULT hr = S_OK;
    // One unknown argument does not stop the loop. If the second of two arguments is unknown, the
    // caller still gets the member's id and the first argument's position, along with the failure
    // code.
    for (UINT i = 1; i < cNames; ++i) {
        rgMemId[i] = FindArgument(*pItf, pMember->pszName, rgszNames[i]);
        if (rgMemId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CreateTypeInfo(const GUID& guid, const CTypeLibInterface* pItf, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    auto* pInfo = new (std::nothrow) CTypeInfo(guid, pItf);
    if (!pInfo) return E_OUTOFMEMORY;
    *ppTInfo = pInfo;  // the creator's reference goes to the caller
    return S_OK;
}
