// The engine object: its identity, the root and named collections, CreateVrmlFromUrl and
// ...FromStream, the clock, the counters and failures made on purpose.
#include <dirent.h>

#include "VrmlTestSupport.h"
#include "platform/win/Files.h"
#include "tests/support/TempFolder.h"

namespace {

// The position argument of Add for the end of the collection: a VT_ERROR variant with scode 0,
// which no index or name can be mistaken for.
ComVariant Append() {
    ComVariant v = ComVariant::Error(0);
    v.scode = 0;
    return v;
}

// The same kind of marker with scode 1, which makes Add insert before the first node.
ComVariant Front() {
    ComVariant v = ComVariant::Error(0);
    v.scode = 1;
    return v;
}

// Lists the scene's root nodes in order, with a semicolon after each name, so one string
// comparison checks both names and order. An empty scene gives an empty string. The collection
// counts from 1, hence the loop bounds.
std::u16string RootNames(IVrmlEngine* engine) {
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    LONG n = 0;
    root->Count(&n);
    std::u16string s;
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IVrmlNode> p;
        root->Item(ComVariant(static_cast<int>(i)), p.ReleaseAndGetAddressOf());
        s += VrmlTestName(p) + u";";
    }
    return s;
}

// Counts the directory entries for this process's open descriptors. The total also includes the
// dot entries and the descriptor that opendir itself uses, so only the difference between two
// calls means anything.
int OpenFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST(VrmlEngineTest, IdentityDispatchAndServices) {
    auto engine = CreateVrmlEngine();
    ComPtr<IDispatch> disp = engine.As<IDispatch>();
    ASSERT_TRUE(disp);
    ComPtr<IVrmlEngine> again = disp.As<IVrmlEngine>();
    EXPECT_EQ(again.Get(), engine.Get());
    // Starts at 5 so that the 0 below shows the call really wrote to it.
    UINT n = 5;
    EXPECT_EQ(disp->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(disp->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    ComPtr<IServiceProvider> sp = engine.As<IServiceProvider>();
    ASSERT_TRUE(sp);
    ComPtr<ICameraService> camera;
    EXPECT_EQ(sp->QueryService(SID_CameraService, ICameraService::iid, camera.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_TRUE(camera);
    ComPtr<IUnknown> other;
    // The first argument names the service, and a node's id is not one, so the call fails even
    // though IUnknown would suit any object.
    EXPECT_EQ(sp->QueryService(IVrmlNode::iid, IUnknown::iid, other.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
    EXPECT_FALSE(engine.As<IVrmlNode>());
}

TEST(VrmlEngineTest, RootCollection) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, "DEF A Group {} DEF B Group {} DEF C Group {}", nodes), S_OK);
    ComPtr<IVrmlNodeCollection> root;
    ASSERT_EQ(engine->GetRootNodes(root.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(RootNames(engine), u"");  // made nodes are not in the scene by themselves
    // Add takes a whole array as well as a single node, and keeps the array's order.
    ASSERT_EQ(root->Add(nodes, Append()), S_OK);
    ComPtr<IVrmlNode> d;
    engine->CreateNode(ComBstr(u"Transform"), ComBstr(u"D"), d.ReleaseAndGetAddressOf());
    ASSERT_EQ(root->Add(d, Front()), S_OK);
    EXPECT_EQ(RootNames(engine), u"D;A;B;C;");
    ComPtr<IVrmlNode> p;
    ASSERT_EQ(root->Item(ComVariant(u"B"), p.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(IsSameObject(p.Get(), VrmlTestItem(nodes, 1).Get()));
    // Failures are told apart: an unknown name gives E_FAIL, an index out of range E_INVALIDARG.
    // With four nodes the valid indexes are 1 to 4, so 0 and 5 lie just outside.
    EXPECT_EQ(root->Item(ComVariant(u"Z"), p.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(root->Item(ComVariant(0), p.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(root->Item(ComVariant(5), p.ReleaseAndGetAddressOf()), E_INVALIDARG);
    ASSERT_EQ(root->Remove(ComVariant(u"A")), S_OK);
    EXPECT_EQ(root->Remove(ComVariant(u"A")), E_FAIL);
    EXPECT_EQ(root->Remove(ComVariant(u"nothing")), E_FAIL);
    EXPECT_EQ(RootNames(engine), u"D;B;C;");
    EXPECT_EQ(root->Add(nullptr, Append()), E_POINTER);
    // The node is fine here. It is the position that is refused, because a text is not one.
    EXPECT_EQ(root->Add(d, ComVariant(u"x")), E_INVALIDARG);
    ASSERT_EQ(root->RemoveAll(), S_OK);
    LONG n = -1;
    root->Count(&n);
    EXPECT_EQ(n, 0);
    // Node arrays count from 0.
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 0)), u"A");
    ComPtr<IVrmlNode> none;
    // Three nodes take the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(nodes->Item(3, none.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

TEST(VrmlEngineTest, NamedNodes) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, "DEF A Group { children [ DEF $200 Transform {} Group {} ] } Group {}", nodes),
              S_OK);
    ComPtr<IVrmlNodeCollection> named;
    ASSERT_EQ(engine->GetNamedNodes(named.ReleaseAndGetAddressOf()), S_OK);
    LONG n = 0;
    named->Count(&n);
    // A and the nested $200 count. The two groups without a DEF name do not.
    EXPECT_EQ(n, 2);
    ComPtr<IVrmlNode> p;
    ASSERT_EQ(named->Item(ComVariant(u"$200"), p.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(VrmlTestTypeName(p), u"Transform");
    ASSERT_EQ(named->Item(ComVariant(1), p.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(VrmlTestName(p), u"A");
    // A created node is known once it is registered, under its current name.
    ComPtr<IVrmlNode> m;
    engine->CreateNode(ComBstr(u"Group"), ComBstr(u"old"), m.ReleaseAndGetAddressOf());
    // Giving a node a name in CreateNode does not list it. That takes RegisterNode.
    EXPECT_EQ(named->Item(ComVariant(u"old"), p.ReleaseAndGetAddressOf()), E_FAIL);
    m->SetName(ComBstr(u"MeterNode_0"));
    ASSERT_EQ(engine->RegisterNode(m), S_OK);
    ASSERT_EQ(named->Item(ComVariant(u"MeterNode_0"), p.ReleaseAndGetAddressOf()), S_OK);
    // Lookup goes by the name a node has now, so after renaming the new name finds it and the old
    // one fails, without registering again.
    m->SetName(ComBstr(u"MeterNode_1"));
    ASSERT_EQ(named->Item(ComVariant(u"MeterNode_1"), p.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(named->Item(ComVariant(u"MeterNode_0"), p.ReleaseAndGetAddressOf()), E_FAIL);
    engine->RegisterNode(m);  // twice is once
    named->Count(&n);
    // A, $200 and the one registered node, which was not added a second time.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(engine->RegisterNode(nullptr), E_INVALIDARG);
}

TEST(VrmlEngineTest, CreateFromUrlHandsTheNodesOverOnce) {
    CTempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    auto engine = CreateVrmlEngine();
    std::u16string path = tmp.Path(u"model.wrl");
    std::string text = "#VRML V2.0 utf8\nDEF M Transform { translation 1 0 0 }\nDEF N Group {}\n";
    ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end())));
    int nFiles = OpenFiles();
    auto cb = MakeCom<CTestCreateCallback>();
    ASSERT_EQ(engine->CreateVrmlFromUrl(ComBstr(path), cb.Get()), S_OK);
    // The callback has already run when CreateVrmlFromUrl returns, so its fields can be read
    // straight away.
    EXPECT_EQ(cb->nCalls, 1);
    EXPECT_EQ(cb->strUrl, path);
    EXPECT_TRUE(IsSameObject(cb->pArg.Get(), engine.Get()));
    EXPECT_EQ(cb->nStatus, 0);
    LONG n = 0;
    cb->pNodes->Count(&n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(OpenFiles(), nFiles);  // nothing kept open
    EXPECT_TRUE(DeleteFile(path));
    // The nodes went to the callback alone. Putting them in the scene is left to the caller.
    EXPECT_EQ(RootNames(engine), u"");

    // One callback object serves both failing calls below, and its count of 0 shows that neither a
    // missing file nor a broken one reaches it.
    auto missing = MakeCom<CTestCreateCallback>();
    EXPECT_EQ(engine->CreateVrmlFromUrl(ComBstr(tmp.Path(u"none.wrl")), missing.Get()), E_FAIL);
    std::string broken = "#VRML V2.0 utf8\nGroup {";
    ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(broken.begin(), broken.end())));
    EXPECT_EQ(engine->CreateVrmlFromUrl(ComBstr(path), missing.Get()), E_FAIL);
    EXPECT_EQ(missing->nCalls, 0);
    // The file still holds the broken text, so E_POINTER instead of E_FAIL shows that the callback
    // is checked before the parse result counts.
    EXPECT_EQ(engine->CreateVrmlFromUrl(ComBstr(path), nullptr), E_POINTER);
}

TEST(VrmlEngineTest, ClockCountersAndFailuresOnPurpose) {
    auto engine = CreateVrmlEngine();
    DOUBLE t = -1;
    VrmlTestSetTime(engine, 1234.5);
    ASSERT_EQ(engine->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1234.5);
    EXPECT_EQ(VrmlTestRedrawState(engine), 1);
    engine->SetRedraw(0);
    EXPECT_EQ(VrmlTestRedrawState(engine), 0);
    engine->SetRedraw(1);
    engine->Redraw();
    engine->Commit();
    engine->Commit();
    // The calls with 0 and 1 both count. Reading the state in between does not.
    EXPECT_EQ(VrmlTestSetRedrawCount(engine), 2);
    EXPECT_EQ(VrmlTestRedrawCount(engine), 1);
    EXPECT_EQ(VrmlTestCommitCount(engine), 2);

    ComPtr<IVrmlNodeCollection> root;
    // The last argument is how many calls fail: the first GetRootNodes is refused and the next one
    // works again.
    VrmlTestFailCall(engine, u"IVrmlEngine::GetRootNodes", E_ACCESSDENIED, 1);
    EXPECT_EQ(engine->GetRootNodes(root.ReleaseAndGetAddressOf()), E_ACCESSDENIED);
    EXPECT_EQ(engine->GetRootNodes(root.ReleaseAndGetAddressOf()), S_OK);
    // The third Item of an array fails; a bare name matches every interface.
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, "Group {} Group {} Group {} Group {}", nodes), S_OK);
    // One failure after two calls are let through: items 0 and 1 succeed, 2 fails and 3 succeeds.
    VrmlTestFailCall(engine, u"Item", E_FAIL, 1, 2);
    ComPtr<IVrmlNode> p;
    EXPECT_EQ(nodes->Item(0, p.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(nodes->Item(1, p.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(nodes->Item(2, p.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(nodes->Item(3, p.ReleaseAndGetAddressOf()), S_OK);
    // With no count given, every matching call fails until VrmlTestClearFailures.
    VrmlTestFailCall(engine, u"IVrmlSFVec3f::Set", E_UNEXPECTED);
    ComPtr<IVrmlNode> tr;
    engine->CreateNode(ComBstr(u"Transform"), nullptr, tr.ReleaseAndGetAddressOf());
    auto f = VrmlTestTyped<IVrmlSFVec3f>(tr, u"translation");
    EXPECT_EQ(f->Set(VrmlTestVector({1, 2, 3})), E_UNEXPECTED);
    EXPECT_EQ(f->Set(VrmlTestVector({1, 2, 3})), E_UNEXPECTED);
    VrmlTestClearFailures(engine);
    EXPECT_EQ(f->Set(VrmlTestVector({1, 2, 3})), S_OK);
}

TEST(VrmlEngineTest, EngineLeavesNothingBehind) {
    // Compared with the count after the block instead of with 0, so objects that were alive before
    // the test do not matter.
    LONG nBefore = ComLiveObjectCount();
    {
        auto engine = CreateVrmlEngine();
        VrmlTestLoadLibrary(engine);
        ASSERT_EQ(VrmlTestLoadScene(engine, VrmlReadData("scene.wrl")), S_OK);
        // A site and its child point at each other: the engine still frees both.
        ComPtr<IVrmlNode> site = VrmlTestInstance(engine, u"_object_site_");
        ComPtr<IVrmlNode> weld = VrmlTestInstance(engine, u"_C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2");
        // The child is held by the site's children, and its own field points back to the site.
        // Reference counts alone would not bring such a loop to zero. The locals are released in
        // reverse order, so the engine goes last and has to break it.
        VrmlTestTyped<IVrmlMFNode>(site, u"children")->Add(weld, Append());
        VrmlTestTyped<IVrmlSFNode>(weld, u"_object_site_")->Set(site);
    }
    EXPECT_EQ(ComLiveObjectCount(), nBefore);
}

}  // namespace
