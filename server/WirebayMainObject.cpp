/*
 * Wraps one CWirebayMain in a COM object that a class factory creates through CreateInstance and a
 * host then uses through the vtable, IDispatch or the event connection point. InnerQueryInterface
 * decides which interface pointer a caller gets, while m_inner owns the count whose fall to zero
 * destroys the object. Type information, names and Invoke draw on the same IWirebayMain entry of
 * the type library, so an id from GetIDsOfNames is the id Invoke looks up. ObjectMain checks that
 * entry against the dispatch bindings at start.
 */
#include "server/WirebayMainObject.h"

#include <new>

#include "server/CircuitbayModule.h"
#include "server/TypeInfo.h"
#include "server/WirebayDispatch.h"

namespace {

const CTypeLibInterface& WirebayMainInterface() { return *CircuitbayTypeLibrary().pInterface; }

}  // namespace

// m_cRef starts at 1, a reference that CreateInstance gives up. No AddRef is made on pUnkOuter,
// because an outer object owns its inner one and a counted pointer back would keep both alive.
CWirebayMainObject::CWirebayMainObject(IUnknown* pUnkOuter)
    : m_pOuter(pUnkOuter ? pUnkOuter : &m_inner),
      m_cpEvents(*this, DIID__IWirebayMainEvents),
      m_sizeExtent(ControlExtentHimetric()) {
    Module().Lock();
    wbcom_detail::CountObject(1);
}

CWirebayMainObject::~CWirebayMainObject() {
    wbcom_detail::CountObject(-1);
    Module().Unlock();
}

HRESULT CWirebayMainObject::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregating outer object must receive the inner IUnknown, the one interface that does not
    // delegate back to it.
    if (pUnkOuter && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    auto* pObject = new (std::nothrow) CWirebayMainObject(pUnkOuter);
    if (!pObject) return E_OUTOFMEMORY;
    // The creation's reference is dropped once the caller's is taken (or refused).
    HRESULT hr = pObject->m_inner.QueryInterface(riid, ppv);
    // After a successful query the count goes from 2 to 1; after a refused riid it goes from 1 to
    // 0 and the object is deleted here.
    pObject->m_inner.Release();
    return hr;
}

// Termination has nothing to check and reports success.
bool CWirebayMainObject::ObjectMain(bool bStarting) { return !bStarting || BindingsMatch(WirebayMainInterface()); }

ULONG CWirebayMainObject::CInnerUnknown::Release() {
    ULONG n = --m_owner.m_cRef;
    // This unknown is a member of the object being deleted, so the result is returned from the
    // local n and not from m_cRef.
    if (n == 0) delete &m_owner;
    return n;
}

HRESULT CWirebayMainObject::InnerQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IUnknown::iid) {
        *ppv = &m_inner;
    } else if (riid == IDispatch::iid || riid == IWirebayMain::iid) {
        *ppv = static_cast<IWirebayMain*>(this);
    } else if (riid == ISupportErrorInfo::iid) {
        *ppv = static_cast<ISupportErrorInfo*>(this);
    } else if (riid == IConnectionPointContainer::iid) {
        *ppv = static_cast<IConnectionPointContainer*>(this);
    } else if (riid == IProvideClassInfo::iid || riid == IProvideClassInfo2::iid) {
        *ppv = static_cast<IProvideClassInfo2*>(this);
    } else {
        return E_NOINTERFACE;
    }
    // The count is taken through the pointer handed out: IUnknown counts on m_inner, the other
    // interfaces on the controlling unknown.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

HRESULT CWirebayMainObject::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

HRESULT CWirebayMainObject::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return CreateTypeInfo(IID_IWirebayMain, &WirebayMainInterface(), ppTInfo);
}

HRESULT CWirebayMainObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return IdsOfNames(&WirebayMainInterface(), rgszNames, cNames, rgDispId);
}

HRESULT CWirebayMainObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    return InvokeMember(m_control, WirebayMainInterface(), dispIdMember, riid, wFlags, pDispParams, pVarResult,
                        pExcepInfo, puArgErr);
}

HRESULT CWirebayMainObject::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IWirebayMain ? S_OK : S_FALSE;
}

HRESULT CWirebayMainObject::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    return CreateConnectionPointEnum({ComPtr<IConnectionPoint>(&m_cpEvents)}, ppEnum);
}

HRESULT CWirebayMainObject::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    if (riid != m_cpEvents.EventsIid()) return CONNECT_E_NOCONNECTION;
    *ppCP = &m_cpEvents;
    m_cpEvents.AddRef();
    return S_OK;
}

HRESULT CWirebayMainObject::GetClassInfo(ITypeInfo** ppTI) { return CreateTypeInfo(CLSID_WirebayMain, nullptr, ppTI); }

HRESULT CWirebayMainObject::GetGUID(DWORD dwGuidKind, GUID* pGUID) {
    if (!pGUID) return E_POINTER;
    *pGUID = GUID_NULL;
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *pGUID = DIID__IWirebayMainEvents;
    return S_OK;
}
