// The module's class factory and lifetime, aggregation, and the connection point of the event
// interface.
#include <gtest/gtest.h>

#include "platform/com/ScriptArray.h"
#include "platform/win/RecordingUserInterface.h"
#include "tests/server/ServerTestSupport.h"

namespace {

using ServerObjectTest = ServerTest;

// A sink of the event interface that counts what reaches it.
class CEventSink : public ComObject<_IWirebayMainEvents> {
public:
    // Invoke raises this count and nothing resets it, so a test that expects silence can simply
    // compare it with 0.
    int nInvokes = 0;
    HRESULT GetTypeInfoCount(UINT* p) override { return p ? (*p = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The id, flags and arguments are ignored and the answer is S_OK, so even a call with an
    // unknown id or malformed arguments would show up in nInvokes.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++nInvokes;
        return S_OK;
    }
};

// An object that aggregates the control: it answers IUnknown itself and everything else from
// the inner object, and counts its references.
class COuter : public IUnknown {
public:
    // The inner object's own IUnknown, stored here by CreateInstance. It is empty until that call
    // returns, and the reference it holds does not count in nRef.
    ComPtr<IUnknown> pInner;
    // Starts at 1 for the test itself, so 2 means that one interface pointer handed out through
    // this object is still held.
    ULONG nRef = 1;

    // Follows the COM rules for an aggregate: a null ppv gives E_POINTER, the output is cleared
    // before anything can fail, and IUnknown is answered with this object so that the pair has one
    // identity. Only that branch calls AddRef here. For a forwarded interface the count still
    // rises, because the inner object's interfaces pass their AddRef on to this object.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IUnknown::iid) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // Before the inner object exists, a request for anything but IUnknown ends in
        // E_NOINTERFACE with *ppv already null.
        return pInner ? pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++nRef; }
    ULONG Release() override { return --nRef; }  // lives on the test's stack
};

TEST_F(ServerObjectTest, TheModuleGivesOnlyTheControlsFactory) {
    ComPtr<IClassFactory> pFactory;
    EXPECT_EQ(pModule->GetClassObject(CLSID_WirebayMain, IClassFactory::iid, pFactory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_TRUE(pFactory);
    // Starts as a non-null pointer, so that the later check for null proves that the failing call
    // cleared it.
    void* pv = &pFactory;
    // An interface id is a well-formed GUID but names no class, so the refusal is about the class
    // and not about the requested interface.
    EXPECT_EQ(pModule->GetClassObject(IID_IWirebayMain, IClassFactory::iid, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    // Here the class is right and the interface is wrong: the factory object exists but has no
    // IDispatch, which gives a different error from the unknown class above.
    EXPECT_EQ(pModule->GetClassObject(CLSID_WirebayMain, IDispatch::iid, &pv), E_NOINTERFACE);
    EXPECT_EQ(pModule->GetClassObject(CLSID_WirebayMain, IClassFactory::iid, nullptr), E_POINTER);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IDispatch::iid, nullptr), E_POINTER);
}

TEST_F(ServerObjectTest, CanUnloadNowOnlyWhenNothingOfTheModuleLives) {
    EXPECT_EQ(pModule->CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(pModule->GetClassObject(CLSID_WirebayMain, IClassFactory::iid, pFactory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // The factory by itself is enough to keep the module in memory, before any control has been
    // made.
    EXPECT_EQ(pModule->CanUnloadNow(), S_FALSE);

    ComPtr<IDispatch> pControl;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IDispatch::iid, pControl.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    // With the factory gone, its own reference can no longer be the reason for the S_FALSE that
    // follows.
    pFactory.Reset();
    EXPECT_EQ(pModule->CanUnloadNow(), S_FALSE);  // the control and the lock

    // The control's connection point, its enumerators and type information hold it too.
    ComPtr<IConnectionPoint> pPoint;
    ASSERT_EQ(pControl.As<IConnectionPointContainer>()->FindConnectionPoint(DIID__IWirebayMainEvents,
                                                                            pPoint.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IEnumConnections> pEnum;
    ASSERT_EQ(pPoint->EnumConnections(pEnum.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<ITypeInfo> pInfo;
    ASSERT_EQ(pControl->GetTypeInfo(0, 0, pInfo.ReleaseAndGetAddressOf()), S_OK);
    pControl.Reset();
    pPoint.Reset();
    EXPECT_EQ(pModule->CanUnloadNow(), S_FALSE);
    pEnum.Reset();
    pInfo.Reset();
    EXPECT_EQ(pModule->CanUnloadNow(), S_FALSE);  // the lock alone

    // The factory that took the lock was released long ago. The lock belongs to the module and not
    // to one factory, so a new factory can undo it.
    ASSERT_EQ(pModule->GetClassObject(CLSID_WirebayMain, IClassFactory::iid, pFactory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);  // one too many changes nothing
    // The factory has to go before the next check, since a live factory alone already makes
    // CanUnloadNow answer S_FALSE.
    pFactory.Reset();
    EXPECT_EQ(pModule->CanUnloadNow(), S_OK);
    // The result is the number of modules let go. It is 1 because SetUp loaded just this one.
    EXPECT_EQ(host.FreeUnusedModules(), 1);
}

TEST_F(ServerObjectTest, AModuleWithALiveControlStaysLoaded) {
    // CreateControl registers the module first and then goes through the host, so the control
    // comes from the path in the registry and not from pModule directly.
    ComPtr<IDispatch> pControl = CreateControl();
    ASSERT_TRUE(pControl);
    EXPECT_EQ(host.FreeUnusedModules(), 0);
    // Member 14 is KeyDown, which takes one char. The call has to run code inside the module, so
    // getting an answer back at all shows that the module is still mapped.
    EXPECT_EQ(Call(pControl.Get(), 14, DISPATCH_METHOD, {I1('W')}).hr, S_FALSE);  // its code is still there
    pControl.Reset();
    EXPECT_EQ(host.FreeUnusedModules(), 1);
}

TEST_F(ServerObjectTest, TheControlMayBeAggregatedThroughIUnknownOnly) {
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(pModule->GetClassObject(CLSID_WirebayMain, IClassFactory::iid, pFactory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    COuter outer;
    void* pv = &outer;
    // An outer object may ask only for IUnknown at creation, because it needs the inner object's
    // own IUnknown to control its lifetime. Another interface would count its references on the
    // outer object, so the factory refuses and clears pv.
    EXPECT_EQ(pFactory->CreateInstance(&outer, IDispatch::iid, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pv, nullptr);
    ASSERT_EQ(pFactory->CreateInstance(&outer, IUnknown::iid, outer.pInner.ReleaseAndGetVoidAddressOf()), S_OK);
    // Taking the inner object's own IUnknown must leave the outer count alone. If it added a
    // reference, the two objects would hold each other and neither would ever go.
    EXPECT_EQ(outer.nRef, 1u);

    ComPtr<IDispatch> pDisp;
    ASSERT_EQ(outer.QueryInterface(IDispatch::iid, pDisp.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(outer.nRef, 2u);  // the inner object's interfaces count on the outer object
    IUnknown* pIdentity = nullptr;
    // Asking an interface of the inner object for IUnknown must lead back to the outer object,
    // since COM compares objects by that pointer.
    ASSERT_EQ(pDisp->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&pIdentity)), S_OK);
    EXPECT_EQ(pIdentity, &outer);
    // Gives back the reference that COuter::QueryInterface added, taking nRef from 3 to 2. Without
    // it the count would not return to 1 after pDisp is reset.
    pIdentity->Release();
    EXPECT_EQ(Call(pDisp.Get(), 14, DISPATCH_METHOD, {I1('W')}).hr, S_FALSE);
    // pDisp points into the inner object, so it is released before pInner lets that object go.
    pDisp.Reset();
    EXPECT_EQ(outer.nRef, 1u);

    outer.pInner.Reset();  // the outer object lets the inner one go
    pFactory.Reset();
    EXPECT_EQ(pModule->CanUnloadNow(), S_OK);
}

TEST_F(ServerObjectTest, TheConnectionPointTakesSinksOfTheEventInterfaceAndNeverCallsThem) {
    CRecordingUiScope ui;
    ComPtr<IDispatch> pControl = CreateControl();
    ComPtr<IConnectionPointContainer> pContainer = pControl.As<IConnectionPointContainer>();
    ASSERT_TRUE(pContainer);
    ComPtr<IConnectionPoint> pPoint;
    // The control does implement IDispatch, but a connection point is looked up by outgoing
    // interface, and the event interface is the only one it has.
    EXPECT_EQ(pContainer->FindConnectionPoint(IDispatch::iid, pPoint.ReleaseAndGetAddressOf()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(pContainer->FindConnectionPoint(DIID__IWirebayMainEvents, pPoint.ReleaseAndGetAddressOf()), S_OK);

    IID iid{};
    EXPECT_EQ(pPoint->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__IWirebayMainEvents);
    ComPtr<IConnectionPointContainer> pBack;
    EXPECT_EQ(pPoint->GetConnectionPointContainer(pBack.ReleaseAndGetAddressOf()), S_OK);
    // The two pointers are of different interfaces and need not be equal in value, so the object's
    // identity is compared instead.
    EXPECT_TRUE(IsSameObject(pBack.Get(), pControl.Get()));

    // The container lists exactly this one point.
    ComPtr<IEnumConnectionPoints> pPoints;
    ASSERT_EQ(pContainer->EnumConnectionPoints(pPoints.ReleaseAndGetAddressOf()), S_OK);
    IConnectionPoint* rgPoints[2] = {};
    ULONG nFetched = 0;
    // Asks for two where one exists: S_FALSE together with nFetched 1 shows that the list ends
    // after the first point.
    EXPECT_EQ(pPoints->Next(2, rgPoints, &nFetched), S_FALSE);
    ASSERT_EQ(nFetched, 1u);
    EXPECT_EQ(rgPoints[0], pPoint.Get());
    // Next hands out a reference with each pointer, and a plain array does not release it, so the
    // test has to.
    rgPoints[0]->Release();

    ComPtr<CEventSink> pSink = MakeCom<CEventSink>();
    // A live object without the event interface, so that Advise refuses it for what it lacks and
    // not for being null.
    ComPtr<IUnknown> pNotASink = MakeScriptArray({u"x"}).punkVal;
    // A value other than 0, so that the refused Advise can be seen to reset it.
    DWORD dwCookie = 99;
    EXPECT_EQ(pPoint->Advise(pNotASink.Get(), &dwCookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(dwCookie, 0u);
    ASSERT_EQ(pPoint->Advise(static_cast<_IWirebayMainEvents*>(pSink.Get()), &dwCookie), S_OK);
    EXPECT_NE(dwCookie, 0u);

    ComPtr<IEnumConnections> pConnections;
    ASSERT_EQ(pPoint->EnumConnections(pConnections.ReleaseAndGetAddressOf()), S_OK);
    CONNECTDATA data{};
    // The count pointer may be null because exactly one element is requested.
    ASSERT_EQ(pConnections->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.dwCookie, dwCookie);
    EXPECT_TRUE(IsSameObject(data.pUnk, static_cast<_IWirebayMainEvents*>(pSink.Get())));
    // The enumerator added a reference for the caller. If it were kept, the sink's final count
    // would be 2 and not 1.
    data.pUnk->Release();
    // The end comes after one entry, so the refused object left no connection behind.
    EXPECT_EQ(pConnections->Next(1, &data, nullptr), S_FALSE);
    pConnections.Reset();  // its snapshot holds the sink too

    // Members that report to the host send it nothing through the sink.
    for (DISPID id : {12, 13, 22, 23, 24, 29, 33, 34, 35}) Call(pControl.Get(), id, DISPATCH_METHOD, {});
    EXPECT_EQ(pSink->nInvokes, 0);

    EXPECT_EQ(pPoint->Unadvise(dwCookie), S_OK);
    // A cookie is good for one Unadvise; after that it names no connection.
    EXPECT_EQ(pPoint->Unadvise(dwCookie), CONNECT_E_NOCONNECTION);
    // Only pSink's own reference is left, which needs the connection, the enumerator and data.pUnk
    // all to have been released first.
    EXPECT_EQ(pSink->RefCount(), 1u);
}

TEST_F(ServerObjectTest, ControlsStillAdvisedAreReleasedWithTheirSinks) {
    // Declared outside the block so that the sink outlives the control and its count can be read
    // afterwards.
    ComPtr<CEventSink> pSink = MakeCom<CEventSink>();
    {
        ComPtr<IDispatch> pControl = CreateControl();
        ComPtr<IConnectionPoint> pPoint;
        ASSERT_EQ(pControl.As<IConnectionPointContainer>()->FindConnectionPoint(DIID__IWirebayMainEvents,
                                                                                pPoint.ReleaseAndGetAddressOf()),
                  S_OK);
        DWORD dwCookie = 0;
        ASSERT_EQ(pPoint->Advise(static_cast<_IWirebayMainEvents*>(pSink.Get()), &dwCookie), S_OK);
        // One reference is pSink's and the other is the connection's.
        EXPECT_EQ(pSink->RefCount(), 2u);
    }
    // The block ended without Unadvise, so the drop from 2 to 1 comes from the control and its
    // connection point being destroyed.
    EXPECT_EQ(pSink->RefCount(), 1u);
    EXPECT_EQ(pModule->CanUnloadNow(), S_OK);
}

TEST_F(ServerObjectTest, TheControlAnswersNoInPlaceActivationInterface) {
    ComPtr<IDispatch> pControl = CreateControl();
    // IOleObject: no container here asks for it.
    constexpr IID IID_IOleObject = MakeGuid("00000112-0000-0000-C000-000000000046");
    void* pv = &pControl;
    EXPECT_EQ(pControl->QueryInterface(IID_IOleObject, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

TEST(ServerHostTest, AFileThatIsNoModuleDoesNotLoad) {
    CTempFolder folder;
    // The file exists but holds plain text, so the failure lies in loading it and not in finding
    // it.
    WriteRaw(folder.Path("broken.so"), "not a module");
    CServerHost host;
    EXPECT_EQ(host.LoadModule(folder.Path("broken.so")), nullptr);
    // Read before the next load, so the text belongs to the file that is not a module.
    EXPECT_FALSE(host.LastError().empty());
    EXPECT_EQ(host.LoadModule(folder.Path("absent.so")), nullptr);
}

TEST(ServerHostTest, AModuleIsLoadedOncePerFile) {
    CServerHost host;
    CServerModule* pFirst = host.LoadModule(WB_SERVER_MODULE_PATH);
    ASSERT_NE(pFirst, nullptr) << host.LastError();
    // The same file under its canonical path, which may be spelled differently from the built-in
    // one. Getting the same pointer back shows that the host compares resolved paths.
    EXPECT_EQ(host.LoadModule(ModulePath()), pFirst);
    EXPECT_EQ(pFirst->Path(), ModulePath());
}

}  // namespace
