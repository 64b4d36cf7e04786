// The COM object around CWirebayMain: the dual interface IWirebayMain (its vtable forwards each
// member to the operation of the same name, its IDispatch dispatches by the type library's ids),
// ISupportErrorInfo, IConnectionPointContainer with the one connection point of
// _IWirebayMainEvents, and IProvideClassInfo2. Its COM identity may be aggregated: with an outer
// object, every interface but the inner IUnknown delegates to the outer one.
//
// The control always runs in its own window; its extent at creation is the size of dialog
// template 109 in HIMETRIC units. No container on this platform asks for either, so both are
// kept and read by nothing.
#pragma once

#include <atomic>

#include "control/WirebayMain.h"
#include "resources/ControlDialog.h"
#include "server/ConnectionPoint.h"
#include "server/WirebayInterfaces.h"

class CWirebayMainObject : public IWirebayMain,
                           public ISupportErrorInfo,
                           public IConnectionPointContainer,
                           public IProvideClassInfo2 {
public:
    // The class factory's creation: pUnkOuter non-null aggregates the new object, and riid must
    // then be IUnknown (CLASS_E_NOAGGREGATION otherwise).
    static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);
    // The class initialisation (bStarting) and termination that the module runs; false when the
    // dispatch does not bind every member of the type library.
    static bool ObjectMain(bool bStarting);

    CWirebayMainObject(const CWirebayMainObject&) = delete;
    CWirebayMainObject& operator=(const CWirebayMainObject&) = delete;

    // ---- IUnknown, delegating to the controlling unknown -------------------------------------
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_pOuter->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_pOuter->AddRef(); }
    ULONG Release() override { return m_pOuter->Release(); }

    // ---- IDispatch ---------------------------------------------------------------------------
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    // Index 0 only (DISP_E_BADINDEX otherwise): IWirebayMain's type information.
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // ---- IWirebayMain ------------------------------------------------------------------------
    HRESULT putEngineDisp(IDispatch* dispatch) override { return m_control.putEngineDisp(dispatch); }
    HRESULT InitFunc(LONG hwnd, LONG nmode) override { return m_control.InitFunc(hwnd, nmode); }
    HRESULT InitProto(BSTR bstrPath) override { return m_control.InitProto(bstrPath); }
    HRESULT MouseMove(SHORT button, SHORT shift, LONG x, LONG y) override {
        return m_control.MouseMove(button, shift, x, y);
    }
    HRESULT MouseDown(SHORT button, SHORT shift, LONG x, LONG y) override {
        return m_control.MouseDown(button, shift, x, y);
    }
    HRESULT PutCurPath(BSTR strCurPath, BSTR bstrSceneFile) override {
        return m_control.PutCurPath(strCurPath, bstrSceneFile);
    }
    HRESULT SaveAssemble(BSTR bstrPath) override { return m_control.SaveAssemble(bstrPath); }
    HRESULT DelElementSelected() override { return m_control.DelElementSelected(); }
    HRESULT DragElementFromList(BSTR bstrPath, BSTR bstrModel, LONG x, LONG y) override {
        return m_control.DragElementFromList(bstrPath, bstrModel, x, y);
    }
    HRESULT PutCableSubLib(VARIANT var) override { return m_control.PutCableSubLib(var); }
    HRESULT SelectLine(LONG val) override { return m_control.SelectLine(val); }
    HRESULT ReadConnections() override { return m_control.ReadConnections(); }
    HRESULT SaveConnections() override { return m_control.SaveConnections(); }
    HRESULT KeyDown(CHAR ckey) override { return m_control.KeyDown(ckey); }
    HRESULT get_FileName(BSTR* pVal) override { return m_control.get_FileName(pVal); }
    HRESULT put_FileName(BSTR newVal) override { return m_control.put_FileName(newVal); }
    HRESULT PutCableLib(VARIANT var) override { return m_control.PutCableLib(var); }
    HRESULT get_UserID(BSTR* pVal) override { return m_control.get_UserID(pVal); }
    HRESULT put_UserID(BSTR newVal) override { return m_control.put_UserID(newVal); }
    HRESULT get_WebRoot(BSTR* pVal) override { return m_control.get_WebRoot(pVal); }
    HRESULT put_WebRoot(BSTR newVal) override { return m_control.put_WebRoot(newVal); }
    HRESULT get_Version(CHAR* pVal) override { return m_control.get_Version(pVal); }
    HRESULT put_Version(CHAR newVal) override { return m_control.put_Version(newVal); }
    HRESULT get_WebServer(BSTR* pVal) override { return m_control.get_WebServer(pVal); }
    HRESULT put_WebServer(BSTR newVal) override { return m_control.put_WebServer(newVal); }
    HRESULT get_WebPort(LONG* pVal) override { return m_control.get_WebPort(pVal); }
    HRESULT put_WebPort(LONG newVal) override { return m_control.put_WebPort(newVal); }
    HRESULT SwitchToConnection() override { return m_control.SwitchToConnection(); }
    HRESULT ValidateFinally() override { return m_control.ValidateFinally(); }
    HRESULT SwitchToControlLogic() override { return m_control.SwitchToControlLogic(); }
    HRESULT setOperationMode(SHORT nWorkMode) override { return m_control.setOperationMode(nWorkMode); }
    HRESULT SetElementElectricInfo(BSTR bstrId, FLOAT f_R, FLOAT f_U, FLOAT f_A, FLOAT f_C) override {
        return m_control.SetElementElectricInfo(bstrId, f_R, f_U, f_A, f_C);
    }
    HRESULT get_PageID(BSTR* pVal) override { return m_control.get_PageID(pVal); }
    HRESULT put_PageID(BSTR newVal) override { return m_control.put_PageID(newVal); }
    HRESULT get_UserType(BSTR* pVal) override { return m_control.get_UserType(pVal); }
    HRESULT put_UserType(BSTR newVal) override { return m_control.put_UserType(newVal); }
    HRESULT DelAddedMeter() override { return m_control.DelAddedMeter(); }
    HRESULT SetV(FLOAT fValue) override { return m_control.SetV(fValue); }
    HRESULT AddMeter(BSTR bstrPath, LONG x, LONG y, SHORT ntype) override {
        return m_control.AddMeter(bstrPath, x, y, ntype);
    }
    HRESULT get_SaveName(BSTR* pVal) override { return m_control.get_SaveName(pVal); }
    HRESULT put_SaveName(BSTR newVal) override { return m_control.put_SaveName(newVal); }
    HRESULT getThroughBoard() override { return m_control.getThroughBoard(); }
    HRESULT DeleteWeld() override { return m_control.DeleteWeld(); }
    HRESULT AutoCreateWeldNode() override { return m_control.AutoCreateWeldNode(); }

    // ---- ISupportErrorInfo: S_OK for IWirebayMain, S_FALSE for any other interface -----------
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // ---- IConnectionPointContainer -----------------------------------------------------------
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // ---- IProvideClassInfo2 ------------------------------------------------------------------
    HRESULT GetClassInfo(ITypeInfo** ppTI) override;
    HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) override;

private:
    // The object's own IUnknown: its identity and its reference count.
    class CInnerUnknown : public IUnknown {
    public:
        explicit CInnerUnknown(CWirebayMainObject& owner) : m_owner(owner) {}
        ~CInnerUnknown() override = default;
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner.InnerQueryInterface(riid, ppv); }
        ULONG AddRef() override { return ++m_owner.m_cRef; }
        ULONG Release() override;

    private:
        CWirebayMainObject& m_owner;
    };

    explicit CWirebayMainObject(IUnknown* pUnkOuter);
    ~CWirebayMainObject() override;
    HRESULT InnerQueryInterface(REFIID riid, void** ppv);

    CInnerUnknown m_inner{*this};
    IUnknown* m_pOuter;  // the outer object, or m_inner
    std::atomic<ULONG> m_cRef{1};
    CWirebayMain m_control;
    CEventsConnectionPoint m_cpEvents;
    SIZEL m_sizeExtent;
    bool m_bWindowOnly = true;
};
