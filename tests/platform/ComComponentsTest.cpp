// The in-process component registry standing in for CoCreateInstance.
#include <gtest/gtest.h>

#include "platform/com/Components.h"

namespace {

// The first class is the one the tests create. The second serves as the unregistered class, except
// in the scope test, where it is registered inside the inner scope.
constexpr CLSID CLSID_ComTestWidget = MakeGuid("6A0F7C10-4444-4E2B-9C01-0000000000D1");
constexpr CLSID CLSID_ComTestUnknown = MakeGuid("6A0F7C10-4444-4E2B-9C01-0000000000D2");

struct IComTestWidget : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-4444-4E2B-9C01-0000000000D3");
    using Base = IUnknown;
    virtual int Id() = 0;
};
// CComTestWidget does not implement this, so asking a widget for it gives E_NOINTERFACE.
struct IComTestOther : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-4444-4E2B-9C01-0000000000D4");
    using Base = IUnknown;
};

// The id tells which registered maker built the object, and so which registration was in force.
class CComTestWidget : public ComObject<IComTestWidget> {
public:
    explicit CComTestWidget(int id) : m_nId(id) {}
    int Id() override { return m_nId; }

private:
    int m_nId;
};

// The returned function keeps its own copy of id. p holds the first reference and QueryInterface
// adds one for the caller; when p goes out of scope its own is dropped. If the query fails, that
// drop destroys the widget, so nothing leaks.
ComCreateFunction WidgetMaker(int id) {
    return [id](REFIID riid, void** ppv) {
        ComPtr<CComTestWidget> p = MakeCom<CComTestWidget>(id);
        return p->QueryInterface(riid, ppv);
    };
}

TEST(ComComponentsTest, CreationRules) {
    ComRegistryScope scope;
    // Taken before the registration because the registered factory is itself a live object and is
    // counted below.
    LONG nStart = ComLiveObjectCount();
    CoRegisterClass(CLSID_ComTestWidget, WidgetMaker(7));
    EXPECT_TRUE(CoIsClassRegistered(CLSID_ComTestWidget));
    {
        ComPtr<IComTestWidget> pWidget;
        ASSERT_EQ(CoCreateInstanceAs(CLSID_ComTestWidget, &pWidget), S_OK);
        EXPECT_EQ(pWidget->Id(), 7);

        ComPtr<IComTestWidget> pOuter = pWidget;
        // Each row but the last breaks one condition: unknown class, outer object given, no output
        // pointer, unsupported interface, wrong context. CLSCTX_ALL succeeds because it includes
        // the in-process server, whereas a local server alone counts as not registered.
        struct {
            REFCLSID clsid;
            IUnknown* pOuter;
            DWORD ctx;
            REFIID riid;
            bool bOut;
            HRESULT hr;
        } cases[] = {
            {CLSID_ComTestUnknown, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, true, REGDB_E_CLASSNOTREG},
            {CLSID_ComTestWidget, pOuter.Get(), CLSCTX_INPROC_SERVER, IUnknown::iid, true, CLASS_E_NOAGGREGATION},
            {CLSID_ComTestWidget, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, false, E_POINTER},
            {CLSID_ComTestWidget, nullptr, CLSCTX_INPROC_SERVER, IComTestOther::iid, true, E_NOINTERFACE},
            {CLSID_ComTestWidget, nullptr, CLSCTX_LOCAL_SERVER, IUnknown::iid, true, REGDB_E_CLASSNOTREG},
            {CLSID_ComTestWidget, nullptr, CLSCTX_ALL, IUnknown::iid, true, S_OK},
        };
        for (const auto& c : cases) {
            // Starts non-null so that the check after a failure proves the output was cleared.
            void* pv = reinterpret_cast<void*>(1);
            HRESULT hr = CoCreateInstance(c.clsid, c.pOuter, c.ctx, c.riid, c.bOut ? &pv : nullptr);
            EXPECT_EQ(hr, c.hr) << GuidToString(c.clsid);
            if (!c.bOut) continue;
            if (FAILED(hr)) {
                EXPECT_EQ(pv, nullptr);
            } else {
                // Success hands the caller a reference, and without this release the live count
                // below would be one too high. The cast is valid because the successful row asks
                // for IUnknown.
                static_cast<IUnknown*>(pv)->Release();
            }
        }
        EXPECT_EQ(ComLiveObjectCount(), nStart + 2);  // the factory and pWidget
    }
    // Revoking drops the factory. With pWidget and pOuter already gone, the live count can return
    // to nStart.
    CoRevokeClass(CLSID_ComTestWidget);
    EXPECT_FALSE(CoIsClassRegistered(CLSID_ComTestWidget));
    ComPtr<IComTestWidget> pNone;
    EXPECT_EQ(CoCreateInstanceAs(CLSID_ComTestWidget, &pNone), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ComLiveObjectCount(), nStart);
}

TEST(ComComponentsTest, ClassObjectAndItsFactory) {
    ComRegistryScope scope;
    CoRegisterClass(CLSID_ComTestWidget, WidgetMaker(3));
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(CoGetClassObject(CLSID_ComTestWidget, CLSCTX_INPROC_SERVER, IClassFactory::iid,
                               pFactory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IComTestWidget> pWidget;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IComTestWidget::iid, pWidget.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(pWidget->Id(), 3);
    void* pv = nullptr;
    // Refused although IUnknown is asked for, the one interface COM allows when aggregating, so
    // the outer object alone is the reason.
    EXPECT_EQ(pFactory->CreateInstance(pWidget.Get(), IUnknown::iid, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IUnknown::iid, nullptr), E_POINTER);

    // LockServer moves the process-wide lock count, hence the comparison with the value before it.
    LONG nLocks = ComLockCount();
    pFactory->LockServer(TRUE);
    EXPECT_EQ(ComLockCount(), nLocks + 1);
    pFactory->LockServer(FALSE);
    EXPECT_EQ(ComLockCount(), nLocks);

    EXPECT_EQ(CoGetClassObject(CLSID_ComTestUnknown, CLSCTX_INPROC_SERVER, IClassFactory::iid, &pv),
              REGDB_E_CLASSNOTREG);
    // The class is registered here, so the answer is due to the null output pointer and not to the
    // lookup.
    EXPECT_EQ(CoGetClassObject(CLSID_ComTestWidget, CLSCTX_INPROC_SERVER, IClassFactory::iid, nullptr), E_POINTER);

    // Registering again replaces the factory.
    CoRegisterClass(CLSID_ComTestWidget, WidgetMaker(4));
    // An id of 4 instead of 3 shows that creation goes through the later registration, even while
    // pFactory still holds the earlier factory.
    ASSERT_EQ(CoCreateInstanceAs(CLSID_ComTestWidget, &pWidget), S_OK);
    EXPECT_EQ(pWidget->Id(), 4);
}

TEST(ComComponentsTest, ScopePutsTheRegistryBack) {
    LONG nStart = ComLiveObjectCount();
    ComRegistryScope outer;
    CoRegisterClass(CLSID_ComTestWidget, WidgetMaker(1));
    {
        // The inner scope removes one class and adds another; both changes have to be undone when
        // it ends.
        ComRegistryScope inner;
        CoRevokeClass(CLSID_ComTestWidget);
        CoRegisterClass(CLSID_ComTestUnknown, WidgetMaker(2));
        EXPECT_FALSE(CoIsClassRegistered(CLSID_ComTestWidget));
    }
    EXPECT_TRUE(CoIsClassRegistered(CLSID_ComTestWidget));
    EXPECT_FALSE(CoIsClassRegistered(CLSID_ComTestUnknown));
    ComPtr<IComTestWidget> pWidget;
    ASSERT_EQ(CoCreateInstanceAs(CLSID_ComTestWidget, &pWidget), S_OK);
    // The id proves that the original maker is back, not merely that the class id is listed again.
    EXPECT_EQ(pWidget->Id(), 1);
    // The widget and the factory must both be gone before the count is compared, as the outer
    // scope is still open at that point.
    pWidget = nullptr;
    CoRevokeClass(CLSID_ComTestWidget);
    EXPECT_EQ(ComLiveObjectCount(), nStart);
}

}  // namespace
