/*
 * Receives the result of an engine load and keeps it for the owner to collect. The owner calls
 * Clear, starts the load with this object as the callback, then takes the nodes with GetNodes. The
 * object is reference counted and also takes part in a global object count.
 */
#include "scene/CreateVrmlFromUrl.h"

// The count starts at 1: the creator already owns a reference and must give it up with Release.
CCreateVrmlFromUrl::CCreateVrmlFromUrl() : nRef(1) { wbcom_detail::CountObject(1); }

CCreateVrmlFromUrl::~CCreateVrmlFromUrl() {
    pNodes.Reset();
    pArg.Reset();
    wbcom_detail::CountObject(-1);
}

HRESULT CCreateVrmlFromUrl::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == ICreateVrmlFromUrlCallback::iid || riid == IUnknown::iid) {
        *ppv = static_cast<ICreateVrmlFromUrlCallback*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The user-interface thread is the only caller: plain counts.
ULONG CCreateVrmlFromUrl::AddRef() { return static_cast<ULONG>(++nRef); }

ULONG CCreateVrmlFromUrl::Release() {
    // Copied to a local because the member no longer exists after delete this.
    int nLeft = --nRef;
    if (nLeft == 0) delete this;
    return static_cast<ULONG>(nLeft);
}

// The out slots are set so that no caller reads an uninitialised value.
HRESULT CCreateVrmlFromUrl::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo) *pctinfo = 0;
    return S_OK;
}

HRESULT CCreateVrmlFromUrl::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return S_OK;
}

HRESULT CCreateVrmlFromUrl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return S_OK; }

HRESULT CCreateVrmlFromUrl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return S_OK;
}

// The url and status are ignored, so the nodes may be null even after this returns S_OK.
HRESULT CCreateVrmlFromUrl::OnCreate(BSTR, IUnknown* arg, IVrmlNodeArray* nodes, LONG) {
    pArg = arg;
    pNodes = nodes;
    return S_OK;
}

HRESULT CCreateVrmlFromUrl::QueryValue(INT* value, LONG) {
    if (value) *value = 1;
    return S_OK;
}

HRESULT CCreateVrmlFromUrl::OnNotify(LONG) { return S_OK; }

void CCreateVrmlFromUrl::Clear() {
    pNodes.Reset();
    pArg.Reset();
}
