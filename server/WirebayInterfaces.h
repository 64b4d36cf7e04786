// The interfaces of the WirebayMain control as a host sees them: the dual interface
// IWirebayMain (its vtable part; the dispatch part is IDispatch by the ids of the type library,
// resources/TypeLibrary.h), the event interface, and the standard interfaces the control object
// answers besides: ISupportErrorInfo, IConnectionPointContainer with its connection point and
// enumerators, IProvideClassInfo2.
//
// The in-place activation interfaces of an ActiveX control (IOleObject, IOleControl,
// IOleInPlaceObjectWindowless, IOleInPlaceActiveObject, IViewObjectEx, IDataObject,
// IQuickActivate) have no container on this platform and are not answered.
#pragma once

#include "platform/com/Com.h"
#include "resources/TypeLibrary.h"

constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHr(0x80040202u);

struct IWirebayMain : IDispatch {
    static constexpr IID iid = IID_IWirebayMain;
    using Base = IDispatch;
    virtual HRESULT putEngineDisp(IDispatch* dispatch) = 0;
    virtual HRESULT InitFunc(LONG hwnd, LONG nmode) = 0;
    virtual HRESULT InitProto(BSTR bstrPath) = 0;
    virtual HRESULT MouseMove(SHORT button, SHORT shift, LONG x, LONG y) = 0;
    virtual HRESULT MouseDown(SHORT button, SHORT shift, LONG x, LONG y) = 0;
    virtual HRESULT PutCurPath(BSTR strCurPath, BSTR bstrSceneFile) = 0;
    virtual HRESULT SaveAssemble(BSTR bstrPath) = 0;
    virtual HRESULT DelElementSelected() = 0;
    virtual HRESULT DragElementFromList(BSTR bstrPath, BSTR bstrModel, LONG x, LONG y) = 0;
    virtual HRESULT PutCableSubLib(VARIANT var) = 0;
    virtual HRESULT SelectLine(LONG val) = 0;
    virtual HRESULT ReadConnections() = 0;
    virtual HRESULT SaveConnections() = 0;
    virtual HRESULT KeyDown(CHAR ckey) = 0;
    virtual HRESULT get_FileName(BSTR* pVal) = 0;
    virtual HRESULT put_FileName(BSTR newVal) = 0;
    virtual HRESULT PutCableLib(VARIANT var) = 0;
    virtual HRESULT get_UserID(BSTR* pVal) = 0;
    virtual HRESULT put_UserID(BSTR newVal) = 0;
    virtual HRESULT get_WebRoot(BSTR* pVal) = 0;
    virtual HRESULT put_WebRoot(BSTR newVal) = 0;
    virtual HRESULT get_Version(CHAR* pVal) = 0;
    virtual HRESULT put_Version(CHAR newVal) = 0;
    virtual HRESULT get_WebServer(BSTR* pVal) = 0;
    virtual HRESULT put_WebServer(BSTR newVal) = 0;
    virtual HRESULT get_WebPort(LONG* pVal) = 0;
    virtual HRESULT put_WebPort(LONG newVal) = 0;
    virtual HRESULT SwitchToConnection() = 0;
    virtual HRESULT ValidateFinally() = 0;
    virtual HRESULT SwitchToControlLogic() = 0;
    virtual HRESULT setOperationMode(SHORT nWorkMode) = 0;
    virtual HRESULT SetElementElectricInfo(BSTR bstrId, FLOAT f_R, FLOAT f_U, FLOAT f_A, FLOAT f_C) = 0;
    virtual HRESULT get_PageID(BSTR* pVal) = 0;
    virtual HRESULT put_PageID(BSTR newVal) = 0;
    virtual HRESULT get_UserType(BSTR* pVal) = 0;
    virtual HRESULT put_UserType(BSTR newVal) = 0;
    virtual HRESULT DelAddedMeter() = 0;
    virtual HRESULT SetV(FLOAT fValue) = 0;
    virtual HRESULT AddMeter(BSTR bstrPath, LONG x, LONG y, SHORT ntype) = 0;
    virtual HRESULT get_SaveName(BSTR* pVal) = 0;
    virtual HRESULT put_SaveName(BSTR newVal) = 0;
    virtual HRESULT getThroughBoard() = 0;
    virtual HRESULT DeleteWeld() = 0;
    virtual HRESULT AutoCreateWeldNode() = 0;
};

// A dispatch interface without members: a sink answers its id and is an IDispatch.
struct _IWirebayMainEvents : IDispatch {
    static constexpr IID iid = DIID__IWirebayMainEvents;
    using Base = IDispatch;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
    using Base = IUnknown;
    // S_OK when the interface reports errors through the error object, S_FALSE otherwise.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

// Enumerators: Next copies up to celt items out (with a reference each) and answers S_OK when
// it gave that many, S_FALSE when fewer; pceltFetched may be null only when celt is 1.
struct IEnumConnections : IUnknown {
    static constexpr IID iid = MakeGuid("B196B287-BAB4-101A-B69C-00AA00341D07");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG celt, CONNECTDATA* rgcd, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = MakeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");
    using Base = IUnknown;
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The sink must answer the outgoing interface (CONNECT_E_CANNOTCONNECT otherwise).
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection.
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = MakeGuid("B196B285-BAB4-101A-B69C-00AA00341D07");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
    using Base = IUnknown;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    // CONNECT_E_NOCONNECTION for an interface the object does not send.
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

struct IProvideClassInfo : IUnknown {
    static constexpr IID iid = MakeGuid("B196B283-BAB4-101A-B69C-00AA00341D07");
    using Base = IUnknown;
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;
};

constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr IID iid = MakeGuid("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
    using Base = IProvideClassInfo;
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the default event interface; E_INVALIDARG for other kinds.
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;
};
