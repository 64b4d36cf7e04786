// CSceneManage on the in-process engine: names, sites, the root, stock PROTOs, export.
#include <set>

#include "scene/SceneManage.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

// Each test gets its own registry scope and its own engine, which knows the library's PROTOs while
// its scene is empty, so name counters start from 0 unless a test loads nodes. Members are
// destroyed in reverse order: the engine is released first, then the registry scope ends.
class SceneManageTest : public ::testing::Test {
protected:
    // Registration comes before any test body runs, because a CSceneManage has its cipher and
    // writer, or empty pointers, as soon as it is constructed.
    SceneManageTest() {
        RegisterOutsideComponents();
        pEngine = EngineWithLibrary();
    }
    ComRegistryScope registry;
    ComPtr<IVrmlEngine> pEngine;
};

// Reads the object name through a raw BSTR. b starts as null so that Attach does not take over a
// wild pointer if the access writes nothing; after Attach, bstr owns the string and frees it on
// return.
std::u16string ObjectName(IVrmlNode* pNode) {
    ComBstr bstr;
    BSTR b = nullptr;
    g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, &b, 1);
    bstr.Attach(b);
    return bstr.Str();
}

TEST_F(SceneManageTest, NamesFollowTheNamedNodesOfTheBoundScene) {
    // The scene is loaded before SetEngine, so binding finds the seven DEF names and sets the
    // counter to 7.
    ASSERT_EQ(VrmlTestLoadScene(pEngine,
                                "#VRML V2.0 utf8\nDEF A Group {} DEF B Group {} DEF C Group {} DEF D Group {}\n"
                                "DEF E Group {} DEF F Group {} DEF G Group {}\n"),
              S_OK);
    CSceneManage manage;
    manage.SetEngine(pEngine);
    EXPECT_EQ(manage.GetNamedNodeCount(), 7);
    EXPECT_EQ(manage.nNodeCounter, 7);
    // The counter goes up before the name is built: 7 gives Node8, and the next call gives Node9.
    // Both out strings start filled, to cover a caller that reuses its variable.
    ComBstr bstrName(u"freed");
    manage.NextNodeName(bstrName.GetAddress());
    EXPECT_EQ(bstrName.Str(), u"Node8");
    BSTR bstrRaw = SysAllocString(u"old");
    manage.NextNodeName(&bstrRaw);  // the old string is freed (the sanitizer sees a leak otherwise)
    EXPECT_EQ(BstrToU16(bstrRaw), u"Node9");
    SysFreeString(bstrRaw);
}

TEST_F(SceneManageTest, NamesStartAtOneOrTheCountOfTheMoment) {
    CSceneManage manage;
    manage.SetEngine(pEngine);
    // Nothing is named yet, so binding leaves the counter at 0 and the first name is Node1, not
    // Node0.
    EXPECT_EQ(manage.nNodeCounter, 0);
    ComBstr bstrName;
    manage.NextNodeName(bstrName.GetAddress());
    EXPECT_EQ(bstrName.Str(), u"Node1");

    // This manager is bound while the scene is still empty, and the three nodes come afterwards.
    // Its counter is still 0 at the first request, so the count is taken again and used as it is:
    // 3 gives Node3. A manager bound after the load would have continued with Node4, as the seven
    // nodes above lead to Node8.
    CSceneManage late;
    late.SetEngine(pEngine);
    VrmlTestLoadScene(pEngine, "#VRML V2.0 utf8\nDEF A Group {} DEF B Group {} DEF C Group {}\n");
    late.NextNodeName(bstrName.GetAddress());
    EXPECT_EQ(bstrName.Str(), u"Node3");  // the count at the first call
}

TEST_F(SceneManageTest, NamesSkipWhatTheEngineHolds) {
    ASSERT_EQ(VrmlTestLoadScene(pEngine, "#VRML V2.0 utf8\nDEF X Group {} DEF Y Group {}\n"), S_OK);
    CSceneManage manage;
    manage.SetEngine(pEngine);  // counter 2
    // "Node3" is a named node outside the scene, "Node4" a root node the engine has no name for.
    ComPtr<IVrmlNode> pRegistered, pRooted;
    pEngine->CreateNode(ComBstr(u"Group"), ComBstr(u"Node3"), pRegistered.ReleaseAndGetAddressOf());
    pEngine->RegisterNode(pRegistered);
    pEngine->CreateNode(ComBstr(u"Group"), ComBstr(u"Node4"), pRooted.ReleaseAndGetAddressOf());
    manage.pRootNodes->Add(pRooted, VrmlPosition(0));
    std::vector<std::u16string> vecNames;
    // From counter 2 the first candidate is Node3, which the engine knows by name, then Node4,
    // which is found among the root nodes, so Node5 is the first free name. The counter keeps its
    // place, and the next calls give 6 and 7 without another collision.
    for (int i = 0; i < 3; ++i) {
        ComBstr bstrName;
        manage.NextNodeName(bstrName.GetAddress());
        vecNames.push_back(bstrName.Str());
    }
    EXPECT_EQ(vecNames, (std::vector<std::u16string>{u"Node5", u"Node6", u"Node7"}));
}

TEST_F(SceneManageTest, UnboundManagerDoesNothing) {
    CSceneManage manage;
    // The three helper objects come from the constructor and need no engine.
    EXPECT_TRUE(manage.pCipher);
    EXPECT_TRUE(manage.pWriter);
    EXPECT_TRUE(manage.pCreateCallback);
    EXPECT_EQ(manage.GetNamedNodeCount(), 0);
    EXPECT_FALSE(manage.FindProto(SITE_PROTO_NAME));
    EXPECT_FALSE(manage.CreateSite(nullptr, u"x"));
    // The node is a real one from the fixture's engine, so the -1 below comes from the missing
    // binding; a null node would also give -1.
    ComPtr<IVrmlNode> pGroup = FirstNode(pEngine, "Group {}");
    EXPECT_EQ(manage.AddToRoot(pGroup), -1);
    // The index is a valid one, which makes E_FAIL the answer to the missing engine. An index
    // outside the table gives -1 instead.
    EXPECT_EQ(manage.CreateStockProto(STOCKPROTO_WELDPOINT, nullptr, nullptr, nullptr, 0), E_FAIL);
    EXPECT_FALSE(manage.ExportScene(u"/nonexistent/x.wrl"));
    manage.RemoveFromRoot(ComVariant(u"x"));

    manage.SetEngine(nullptr);  // an empty engine changes nothing
    EXPECT_FALSE(manage.pEngine);
}

TEST_F(SceneManageTest, ComponentsThatCannotBeCreatedLeaveEmptyPointers) {
    // Both classes must be revoked before the manager is constructed, since it creates its
    // components there and does not fail when it cannot.
    CoRevokeClass(CLSID_ModelCipher);
    CoRevokeClass(CLSID_SceneWriter);
    CSceneManage manage;
    EXPECT_FALSE(manage.pCipher);
    EXPECT_FALSE(manage.pWriter);
    // With an engine bound, the absent writer is what makes the export return false.
    manage.SetEngine(pEngine);
    EXPECT_FALSE(manage.ExportScene(u"/tmp/never-written.wrl"));
}

TEST_F(SceneManageTest, CreateSiteNamesAndFillsTheSite) {
    CSceneManage manage;
    manage.SetEngine(pEngine);
    // Parent and object name may both be null. The site still draws the next node name, while its
    // object name stays empty.
    ComPtr<IVrmlNode> pParent = manage.CreateSite(nullptr, nullptr);
    ASSERT_TRUE(pParent);
    EXPECT_EQ(NodeName(pParent), u"Node1");
    EXPECT_EQ(ObjectName(pParent), u"");
    ComPtr<IVrmlNode> pSite = manage.CreateSite(pParent, u"R1");
    ASSERT_TRUE(pSite);
    EXPECT_EQ(NodeName(pSite), u"Node2");
    EXPECT_EQ(NodeType(pSite), u"_object_site_");
    EXPECT_EQ(ObjectName(pSite), u"R1");
    EXPECT_EQ(LinkOf(pSite, SITE_FIELD_PARENT), pParent);
    EXPECT_EQ(RootNames(pEngine).size(), 0u);  // not in the scene by itself
}

// The last argument of CreateStockProto decides what the caller gets. With 0 the new site goes
// into the root and the out node is the stock instance; with 1 the out node is the site and the
// caller has to place it.
TEST_F(SceneManageTest, WeldPointIsASiteHoldingAnInstanceThatLinksBack) {
    CSceneManage manage;
    manage.SetEngine(pEngine);
    ComPtr<IVrmlNode> pNode;
    ComBstr bstrSite(u"freed");
    // Detach gives up ownership, so the call can replace the string behind the raw pointer. The
    // Attach after the call takes over the new string; without this pair the holder would later
    // free a string that is already gone.
    BSTR bstrSiteRaw = bstrSite.Detach();
    ASSERT_EQ(manage.CreateStockProto(STOCKPROTO_WELDPOINT, &pNode, &bstrSiteRaw, nullptr, 0), S_OK);
    bstrSite.Attach(bstrSiteRaw);

    std::vector<std::u16string> vecRoot = RootNames(pEngine);
    ASSERT_EQ(vecRoot.size(), 1u);
    EXPECT_EQ(vecRoot[0], u"Node1");
    EXPECT_EQ(bstrSite.Str(), u"Node1");
    ComPtr<IVrmlNode> pSite;
    // The root collection counts from 1, while the index given to ChildOf counts from 0.
    manage.pRootNodes->Item(ComVariant(1), pSite.ReleaseAndGetAddressOf());
    EXPECT_EQ(NodeType(pSite), u"_object_site_");
    EXPECT_EQ(ChildCount(pSite, SITE_FIELD_CHILDREN), 1);
    EXPECT_EQ(ChildOf(pSite, SITE_FIELD_CHILDREN, 0), pNode);
    // The site draws its name before the instance does, hence Node1 for the site and Node2 for the
    // instance.
    EXPECT_EQ(NodeName(pNode), u"Node2");
    EXPECT_EQ(NodeType(pNode), STOCKPROTO_NAMES[STOCKPROTO_WELDPOINT]);
    EXPECT_EQ(LinkOf(pNode, MODEL_FIELD_SITE), pSite);

    ComPtr<IVrmlNode> pLinked;
    manage.GetSiteLink(pNode, &pLinked);
    EXPECT_EQ(pLinked, pSite);

    // Inside a site: the out node is the site, the root is left alone.
    ComPtr<IVrmlNode> pInner;
    // The object name goes to the site that is returned. The root still holds just the one site
    // from the first call.
    ASSERT_EQ(manage.CreateStockProto(0, &pInner, nullptr, u"W", 1), S_OK);
    EXPECT_EQ(NodeType(pInner), u"_object_site_");
    EXPECT_EQ(ObjectName(pInner), u"W");
    EXPECT_EQ(NodeType(ChildOf(pInner, SITE_FIELD_CHILDREN, 0)), STOCKPROTO_NAMES[0]);
    EXPECT_EQ(RootNames(pEngine).size(), 1u);
}

TEST_F(SceneManageTest, StockIndexOutsideTheTableCreatesNothing) {
    CSceneManage manage;
    manage.SetEngine(pEngine);
    // The table has twelve entries, 0 to 11, so 12 is the first index past the end. The index is
    // checked before a name is drawn or a site is made, which is why the counter stays at 0.
    for (int nIndex : {12, -1, 100}) {
        ComPtr<IVrmlNode> pNode;
        EXPECT_EQ(manage.CreateStockProto(nIndex, &pNode, nullptr, nullptr, 0), -1) << nIndex;
        EXPECT_FALSE(pNode);
    }
    EXPECT_EQ(manage.nNodeCounter, 0);
    EXPECT_TRUE(RootNames(pEngine).empty());
}

TEST_F(SceneManageTest, WithoutTheSitePrototypeNothingIsCreated) {
    // This engine has no PROTO library, so the lookup of the site PROTO fails and the stock step
    // is not reached.
    ComPtr<IVrmlEngine> pBare = CreateVrmlEngine();
    CSceneManage manage;
    manage.SetEngine(pBare);
    ComPtr<IVrmlNode> pNode;
    EXPECT_FALSE(manage.CreateSite(nullptr, nullptr));
    EXPECT_EQ(manage.CreateStockProto(STOCKPROTO_WELDPOINT, &pNode, nullptr, nullptr, 0), E_FAIL);
    EXPECT_FALSE(pNode);
    EXPECT_TRUE(RootNames(pBare).empty());
}

TEST_F(SceneManageTest, AttachToSiteAndSiteLinks) {
    CSceneManage manage;
    manage.SetEngine(pEngine);
    ComPtr<IVrmlNode> pSite = manage.CreateSite(nullptr, nullptr);
    ComPtr<IVrmlNode> pFirst = FirstNode(pEngine, "DEF First " + U16ToUtf8(STOCKPROTO_NAMES[1]) + " {}");
    ComPtr<IVrmlNode> pChildSite = manage.CreateSite(nullptr, nullptr);
    // A plain Transform has children but neither of the two link fields.
    ComPtr<IVrmlNode> pPlain = FirstNode(pEngine, "DEF Plain Transform {}");
    ComPtr<IVrmlNode> pNotSite = FirstNode(pEngine, "Transform {}");
    ASSERT_TRUE(pSite && pFirst && pChildSite && pPlain && pNotSite);

    // The last argument picks the end of the child list with 1 and the front with 0. The child
    // site is attached second and still ends up at index 0.
    EXPECT_EQ(manage.AttachToSite(pSite, pFirst, 1), S_OK);
    EXPECT_EQ(manage.AttachToSite(pSite, pChildSite, 0), S_OK);  // to the front
    EXPECT_EQ(ChildOf(pSite, SITE_FIELD_CHILDREN, 0), pChildSite);
    EXPECT_EQ(ChildOf(pSite, SITE_FIELD_CHILDREN, 1), pFirst);
    EXPECT_EQ(LinkOf(pFirst, MODEL_FIELD_SITE), pSite);
    EXPECT_EQ(LinkOf(pChildSite, SITE_FIELD_PARENT), pSite);  // a site links through its parent field

    // A node without either link field is attached but cannot link back.
    EXPECT_EQ(manage.AttachToSite(pSite, pPlain, 1), S_OK);
    EXPECT_EQ(ChildCount(pSite, SITE_FIELD_CHILDREN), 3);
    EXPECT_EQ(manage.SetSiteLink(pSite, pPlain), E_FAIL);
    // The out pointer starts with another node, so a call that leaves it alone can be told from
    // one that writes null.
    ComPtr<IVrmlNode> pUntouched = pNotSite;
    manage.GetSiteLink(pPlain, &pUntouched);
    EXPECT_EQ(pUntouched, pNotSite);

    // A node that is not a site: the type name's answer, nothing changed.
    EXPECT_EQ(manage.AttachToSite(pNotSite, pFirst, 1), S_OK);
    EXPECT_EQ(ChildCount(pNotSite, u"children"), 0);
    EXPECT_EQ(LinkOf(pFirst, MODEL_FIELD_SITE), pSite);

    EXPECT_EQ(manage.AttachToSite(nullptr, pFirst, 1), E_FAIL);
    EXPECT_EQ(manage.AttachToSite(pSite, nullptr, 1), E_FAIL);
}

// Where the engine refuses a step whose result is the call's, its own code comes back.
TEST_F(SceneManageTest, EngineRefusalsComeBackAsTheEnginesCode) {
    // A failure code unlike E_FAIL and -1, the manager's own answers, so a match shows that the
    // engine's code was passed through.
    const HRESULT hrRefused = MakeHr(0x80041234u);
    CSceneManage manage;
    manage.SetEngine(pEngine);
    const std::string strStock1 = U16ToUtf8(STOCKPROTO_NAMES[1]);

    // The type name refused: nothing is attached or linked.
    ComPtr<IVrmlNode> pSite = manage.CreateSite(nullptr, nullptr);
    ComPtr<IVrmlNode> pChild = FirstNode(pEngine, strStock1 + " {}");
    // Each failure is armed after the nodes are made, so that it hits the call inside the manager
    // and not the setup. The 1 limits it to a single call.
    VrmlTestFailCall(pEngine, u"IVrmlNode::GetTypeName", hrRefused, 1);
    EXPECT_EQ(manage.AttachToSite(pSite, pChild, 1), hrRefused);
    EXPECT_EQ(ChildCount(pSite, SITE_FIELD_CHILDREN), 0);
    EXPECT_FALSE(LinkOf(pChild, MODEL_FIELD_SITE));

    // The add refused: its code, and the child still links to the site.
    VrmlTestFailCall(pEngine, u"IVrmlMFNode::Add", hrRefused, 1);
    EXPECT_EQ(manage.AttachToSite(pSite, pChild, 1), hrRefused);
    EXPECT_EQ(ChildCount(pSite, SITE_FIELD_CHILDREN), 0);
    EXPECT_EQ(LinkOf(pChild, MODEL_FIELD_SITE), pSite);

    ComPtr<IVrmlNode> pOther = FirstNode(pEngine, strStock1 + " {}");
    VrmlTestFailCall(pEngine, u"IVrmlSFNode::Set", hrRefused, 1);
    EXPECT_EQ(manage.SetSiteLink(pSite, pOther), hrRefused);
    VrmlTestFailCall(pEngine, u"IVrmlNodeCollection::Add", hrRefused, 1);
    EXPECT_EQ(manage.AddToRoot(pOther), hrRefused);
    EXPECT_TRUE(RootNames(pEngine).empty());

    // The stock instance refused (the site's own instance goes through): the site name is
    // written, the site stays out of the root, the out node is untouched.
    ComPtr<IVrmlNode> pNode;
    BSTR bSite = nullptr;
    // The extra last argument lets one call through first: CreateInstance runs once for the site
    // and is refused the second time, for the stock instance.
    VrmlTestFailCall(pEngine, u"IVrmlProto::CreateInstance", hrRefused, 1, 1);
    EXPECT_EQ(manage.CreateStockProto(STOCKPROTO_WELDPOINT, &pNode, &bSite, nullptr, 0), hrRefused);
    ComBstr bstrSite;
    bstrSite.Attach(bSite);
    EXPECT_FALSE(bstrSite.Str().empty());
    EXPECT_FALSE(pNode);
    EXPECT_TRUE(RootNames(pEngine).empty());

    // The attach refused: its code, with the site in the root and the instance as the out node.
    VrmlTestFailCall(pEngine, u"IVrmlMFNode::Add", hrRefused, 1);
    EXPECT_EQ(manage.CreateStockProto(STOCKPROTO_WELDPOINT, &pNode, nullptr, nullptr, 0), hrRefused);
    EXPECT_EQ(NodeType(pNode), STOCKPROTO_NAMES[STOCKPROTO_WELDPOINT]);
    EXPECT_EQ(RootNames(pEngine).size(), 1u);
    // Drops any failure that was armed but not used up.
    VrmlTestClearFailures(pEngine);
}

TEST_F(SceneManageTest, RootAddRemoveAndObjectSearch) {
    CSceneManage manage;
    manage.SetEngine(pEngine);
    ComPtr<IVrmlNodeArray> pNodes = NodesFromText(
        pEngine, "DEF Bare Group {}\nDEF Named " + U16ToUtf8(STOCKPROTO_NAMES[2]) + " { _object_name_ \"R7\" }\n");
    ASSERT_TRUE(pNodes);
    ComBstr bstrObject, bstrDef;
    BSTR bObject = nullptr, bDef = nullptr;
    // Bare has no object name field and is passed over; the search goes on to Named and returns
    // its object name together with its DEF name.
    EXPECT_EQ(manage.FindObjectNode(pNodes, &bObject, &bDef), S_OK);
    bstrObject.Attach(bObject);
    bstrDef.Attach(bDef);
    EXPECT_EQ(bstrObject.Str(), u"R7");
    EXPECT_EQ(bstrDef.Str(), u"Named");
    ComPtr<IVrmlNodeArray> pNoObject = NodesFromText(pEngine, "Group {}");
    EXPECT_EQ(manage.FindObjectNode(pNoObject, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(manage.FindObjectNode(nullptr, nullptr, nullptr), E_FAIL);

    ComPtr<IVrmlNode> pBare, pNamed;
    pNodes->Item(0, pBare.ReleaseAndGetAddressOf());
    pNodes->Item(1, pNamed.ReleaseAndGetAddressOf());
    EXPECT_EQ(manage.AddToRoot(nullptr), -1);
    EXPECT_EQ(manage.AddToRoot(pBare), S_OK);
    EXPECT_EQ(manage.AddToRoot(pNamed), S_OK);
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Bare", u"Named"}));

    // A raw VARIANT is used because RemoveFromRoot takes ownership of the string. Clearing varName
    // here as well would free it twice.
    VARIANT varName;
    VariantInit(&varName);
    varName.vt = VT_BSTR;
    varName.bstrVal = SysAllocString(u"Bare");
    manage.RemoveFromRoot(varName);  // taken over and cleared
    // A name that no root node carries leaves the root unchanged.
    manage.RemoveFromRoot(ComVariant(u"Unknown"));
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Named"}));
    EXPECT_TRUE(manage.GetField(pNamed, SITE_FIELD_OBJECT_NAME));
}

// A scene writer whose Open fails; it records what was called.
class CFailingWriter : public ComObject<ISceneWriter> {
public:
    // The mode becomes part of the record, so the test also pins the value ExportScene passes.
    HRESULT Open(IVrmlEngine*, BSTR, LONG nMode) override {
        vecCalls.push_back("Open " + std::to_string(nMode));
        return E_FAIL;
    }
    // Returns S_OK, so a write after the failed Open would show up in the record and not as
    // another error.
    HRESULT Write(IVrmlEngine*, BSTR) override {
        vecCalls.push_back("Write");
        return S_OK;
    }
    HRESULT Close() override {
        vecCalls.push_back("Close");
        return S_OK;
    }
    std::vector<std::string> vecCalls;
};

TEST_F(SceneManageTest, ExportClosesTheWriterAlsoWhenOpenFails) {
    ComPtr<CFailingWriter> pFailing = MakeCom<CFailingWriter>();
    // Must happen before the manager is constructed. Each creation hands out this same object,
    // which lets the test read the calls afterwards, and the lambda's copy of the pointer keeps it
    // alive while it is registered.
    CoRegisterClass(CLSID_SceneWriter,
                    [pFailing](REFIID riid, void** ppv) { return pFailing->QueryInterface(riid, ppv); });
    CSceneManage manage;
    manage.SetEngine(pEngine);
    EXPECT_FALSE(manage.ExportScene(u"/tmp/x.wrl"));
    EXPECT_EQ(pFailing->vecCalls, (std::vector<std::string>{"Open 1", "Close"}));
}

TEST_F(SceneManageTest, ExportWritesTheSceneThatTheEngineReadsBack) {
    CTempFolder folder;
    CSceneManage manage;
    manage.SetEngine(pEngine);
    ComPtr<IVrmlNode> pWeld;
    ASSERT_EQ(manage.CreateStockProto(STOCKPROTO_WELDPOINT, &pWeld, nullptr, nullptr, 0), S_OK);
    EXPECT_TRUE(manage.ExportScene(folder.U16("scene.wrl")));
    // The folder in this path does not exist, so the file cannot be opened and the export reports
    // false.
    EXPECT_FALSE(manage.ExportScene(folder.U16("missing/scene.wrl")));

    // A second engine is used so that the names can come from the file alone. It gets the library
    // too, because the scene is built from those PROTOs. The weld point, Node2, is a child of the
    // site and does not appear among the root names.
    ComPtr<IVrmlEngine> pReader = EngineWithLibrary();
    std::vector<std::uint8_t> vecText = ReadBytes(folder.Path("scene.wrl"));
    ASSERT_EQ(VrmlTestLoadScene(pReader, std::string(vecText.begin(), vecText.end())), S_OK);
    EXPECT_EQ(RootNames(pReader), (std::vector<std::u16string>{u"Node1"}));
}

}  // namespace
