// The create-from-URL callback object as a COM object.
#include "scene/CreateVrmlFromUrl.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

TEST(CreateVrmlFromUrlTest, AnswersItsInterfaceAndIUnknownOnly) {
    // Other COM objects may be alive already, so the count is compared with this baseline and not
    // with zero.
    LONG nLiveBefore = ComLiveObjectCount();
    auto* pCallback = new CCreateVrmlFromUrl();
    EXPECT_EQ(pCallback->nRef, 1);
    EXPECT_EQ(ComLiveObjectCount(), nLiveBefore + 1);

    // The pointer starts as a non-null dummy, so the null seen after a refused query proves that
    // QueryInterface cleared it.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(pCallback->QueryInterface(IDispatch::iid, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(pCallback->QueryInterface(IVrmlNode::iid, &pv), E_NOINTERFACE);
    for (const IID& iid : {ICreateVrmlFromUrlCallback::iid, IUnknown::iid}) {
        EXPECT_EQ(pCallback->QueryInterface(iid, &pv), S_OK);
        // Both identifiers must give the same address, and a successful query adds one reference,
        // which the Release below takes back before the next round.
        EXPECT_EQ(pv, static_cast<ICreateVrmlFromUrlCallback*>(pCallback));
        EXPECT_EQ(pCallback->nRef, 2);
        EXPECT_EQ(pCallback->Release(), 1u);
    }
    EXPECT_EQ(pCallback->QueryInterface(IUnknown::iid, nullptr), E_POINTER);

    EXPECT_EQ(pCallback->AddRef(), 2u);
    EXPECT_EQ(pCallback->Release(), 1u);
    // The last Release destroys the object, so pCallback must not be used after it.
    EXPECT_EQ(pCallback->Release(), 0u);
    EXPECT_EQ(ComLiveObjectCount(), nLiveBefore);
}

TEST(CreateVrmlFromUrlTest, KeepsWhatTheLastOnCreateGave) {
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    ComPtr<CCreateVrmlFromUrl> pCallback;
    // The new object already counts one reference; Attach takes that one over without adding
    // another.
    pCallback.Attach(new CCreateVrmlFromUrl());

    INT nValue = 0;
    EXPECT_EQ(pCallback->QueryValue(&nValue, 0), S_OK);
    EXPECT_EQ(nValue, 1);
    EXPECT_EQ(pCallback->OnNotify(3), S_OK);
    UINT nInfo = 7;
    EXPECT_EQ(pCallback->GetTypeInfoCount(&nInfo), S_OK);
    EXPECT_EQ(pCallback->Invoke(1, IUnknown::iid, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);

    ComPtr<IVrmlNodeArray> pFirst = NodesFromText(pEngine, "Group {}");
    ComPtr<IVrmlNodeArray> pSecond = NodesFromText(pEngine, "Group {} Group {}");
    EXPECT_FALSE(pCallback->GetNodes());
    // Any earlier result is replaced and not added to: after the second call GetNodes gives
    // pSecond.
    EXPECT_EQ(pCallback->OnCreate(nullptr, pEngine, pFirst, 0), S_OK);
    EXPECT_EQ(pCallback->GetNodes(), pFirst);
    EXPECT_EQ(pCallback->OnCreate(nullptr, pEngine, pSecond, 0), S_OK);
    EXPECT_EQ(pCallback->GetNodes(), pSecond);
    EXPECT_TRUE(IsSameObject(pCallback->pArg, pEngine));
    pCallback->Clear();
    EXPECT_FALSE(pCallback->GetNodes());
    EXPECT_FALSE(pCallback->pArg);

    // The engine itself reports through it.
    CTempFolder folder;
    WriteBytes(folder.Path("m.wrl"), TextBytes("#VRML V2.0 utf8\nDEF A Group {} DEF B Group {}\n"));
    // The nodes are read right after this call returns, so the engine has to call OnCreate before
    // it comes back. The two top-level Groups give a count of 2.
    EXPECT_EQ(pEngine->CreateVrmlFromUrl(ComBstr(folder.U16("m.wrl")), pCallback.Get()), S_OK);
    LONG nCount = 0;
    ASSERT_TRUE(pCallback->GetNodes());
    pCallback->GetNodes()->Count(&nCount);
    EXPECT_EQ(nCount, 2);
}

}  // namespace
