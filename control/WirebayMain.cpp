// The control object: construction, destruction, the property accessors and the members that
// only forward to a member object.
#include "control/WirebayMain.h"

#include "platform/win/UserInterface.h"

CWirebayMain* g_pMainControl = nullptr;

namespace {

// A wide-string property: a fresh copy for the caller, empty (never null) when nothing is kept.
HRESULT CopyToBstr(const std::u16string& strValue, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = SysAllocStringLen(strValue.data(), static_cast<UINT>(strValue.size()));
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// An automation-string property: a copy of what is kept, or null when nothing is.
HRESULT CopyStoredBstr(const ComBstr& bstrValue, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (bstrValue.IsNull()) return S_OK;
    *pVal = bstrValue.Copy();
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// Keeps a copy of the text; a null text clears the value.
HRESULT StoreBstr(BSTR newVal, ComBstr& bstrValue) {
    if (!newVal) {
        bstrValue.Empty();
        return S_OK;
    }
    BSTR bstrCopy = SysAllocStringLen(newVal, SysStringLen(newVal));
    if (!bstrCopy) return E_OUTOFMEMORY;
    bstrValue.Attach(bstrCopy);
    return S_OK;
}

}  // namespace

CWirebayMain::CWirebayMain() {
    // One control per process; a second one takes the record over.
    g_pMainControl = this;
}

CWirebayMain::~CWirebayMain() {
    // From here on the timer and the instrument callbacks must find no control.
    if (g_pMainControl == this) g_pMainControl = nullptr;

    pValidator.reset();
    if (pValidateInfDlg) {
        if (pValidateInfDlg->HasWindow()) pValidateInfDlg->DestroyWindow();
        pValidateInfDlg.reset();
    }
    RemoveInstruments();
    StopLampChase();
    pConnectionManage.reset();
    pAssembleObj.reset();

    for (ComPtr<IVrmlNode>& pLamp : pLamps) pLamp.Reset();
    boardSwitch.pBoard.Reset();
    boardSwitch.pVirtualBoard.Reset();
    vecWeldPinPairs.clear();
    pControlLogic.Reset();
    vecWireMaterials.clear();
    // The schematic and logic lists, the strings, the camera service, the scene manager and the
    // engine go with the members, in that order.
}

// ---- Properties ----------------------------------------------------------------------------

HRESULT CWirebayMain::get_FileName(BSTR* pVal) { return CopyToBstr(strFileName, pVal); }
HRESULT CWirebayMain::put_FileName(BSTR newVal) {
    strFileName = BstrToU16(newVal);
    return S_OK;
}

HRESULT CWirebayMain::get_UserID(BSTR* pVal) { return CopyToBstr(strUserID, pVal); }
HRESULT CWirebayMain::put_UserID(BSTR newVal) {
    strUserID = BstrToU16(newVal);
    return S_OK;
}

HRESULT CWirebayMain::get_WebRoot(BSTR* pVal) { return CopyStoredBstr(bstrWebRoot, pVal); }
HRESULT CWirebayMain::put_WebRoot(BSTR newVal) { return StoreBstr(newVal, bstrWebRoot); }

HRESULT CWirebayMain::get_Version(CHAR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = bChineseVersion ? 'C' : 'E';
    return S_OK;
}
HRESULT CWirebayMain::put_Version(CHAR newVal) {
    if (newVal == 'C') bChineseVersion = true;
    if (newVal == 'E') bChineseVersion = false;
    return S_OK;
}

HRESULT CWirebayMain::get_WebServer(BSTR* pVal) { return CopyStoredBstr(bstrWebServer, pVal); }
HRESULT CWirebayMain::put_WebServer(BSTR newVal) { return StoreBstr(newVal, bstrWebServer); }

HRESULT CWirebayMain::get_WebPort(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nWebPort;
    return S_OK;
}
HRESULT CWirebayMain::put_WebPort(LONG newVal) {
    nWebPort = newVal;
    return S_OK;
}

HRESULT CWirebayMain::get_PageID(BSTR* pVal) { return CopyToBstr(strPageID, pVal); }
HRESULT CWirebayMain::put_PageID(BSTR newVal) {
    strPageID = BstrToU16(newVal);
    return S_OK;
}

HRESULT CWirebayMain::get_UserType(BSTR* pVal) { return CopyToBstr(strUserType, pVal); }
HRESULT CWirebayMain::put_UserType(BSTR newVal) {
    strUserType = BstrToU16(newVal);
    return S_OK;
}

HRESULT CWirebayMain::get_SaveName(BSTR* pVal) { return CopyToBstr(strSaveName, pVal); }
HRESULT CWirebayMain::put_SaveName(BSTR newVal) {
    strSaveName = BstrToU16(newVal);
    return S_OK;
}

// ---- Forwarders: the callee's result is not passed back --------------------------------------

HRESULT CWirebayMain::DelElementSelected() {
    if (pAssembleObj) pAssembleObj->DeleteSelectedElement();
    return S_OK;
}

HRESULT CWirebayMain::DragElementFromList(BSTR bstrPath, BSTR bstrModel, LONG x, LONG y) {
    if (pAssembleObj) pAssembleObj->DropDevice(BstrToU16(bstrPath), BstrToU16(bstrModel), x, y);
    return S_OK;
}

HRESULT CWirebayMain::PutCableSubLib(VARIANT var) {
    if (pConnectionManage) pConnectionManage->PutCableSubLib(var);
    return S_OK;
}

HRESULT CWirebayMain::SelectLine(LONG val) {
    if (pConnectionManage) pConnectionManage->SelectLine(val);
    return S_OK;
}

HRESULT CWirebayMain::PutCableLib(VARIANT var) {
    if (pConnectionManage) pConnectionManage->PutCableLib(var);
    return S_OK;
}

HRESULT CWirebayMain::getThroughBoard() {
    if (pConnectionManage) pConnectionManage->RouteThroughBoard();
    return S_OK;
}

// ---- Operation mode ------------------------------------------------------------------------

HRESULT CWirebayMain::setOperationMode(SHORT nNewWorkMode) {
    nWorkMode = nNewWorkMode;
    return S_OK;
}

HRESULT CWirebayMain::DeleteWeld() {
    nWorkMode = WORKMODE_DELETEWELD;
    return S_OK;
}
