// The connection manager's start: its state after construction, the wire prototypes, the helper
// plane of mode 25, and the trunking search with its tip.
#include <gtest/gtest.h>

#include "tests/wiring/WiringTestSupport.h"

namespace {

// A scene whose root nodes are the given texts, in order.
std::string SceneOf(const std::string& strNodes) {
    // Nodes written as _part_ can carry an _object_name_, which a plain Group has no field for.
    // With an empty strNodes the scene holds only the prototype declaration and so has no root
    // node at all.
    return "#VRML V2.0 utf8\n"
           "PROTO _part_ [ exposedField SFString _object_name_ \"\" exposedField SFVec3f translation 0 0 0\n"
           "  exposedField MFNode children [] ] { Transform { translation IS translation children IS children } }\n" +
           strNodes;
}

}  // namespace

TEST(ConnectionManageTest, StartsIdleWithEmptyListsAndTheDefaultTemplate) {
    CConnectionManage manager;
    EXPECT_EQ(manager.nLineState, LINESTATE_IDLE);
    EXPECT_EQ(manager.pCurLine, nullptr);
    EXPECT_FALSE(manager.bWiringAllowed);
    EXPECT_FALSE(manager.IsCornerMode());
    EXPECT_EQ(manager.nLineCount, 0);
    EXPECT_EQ(manager.nLanguage, 0);
    EXPECT_TRUE(manager.listLine.empty());
    EXPECT_TRUE(manager.listCable.empty());
    EXPECT_EQ(manager.lineTemplate.fRadius, 0.04f);
    EXPECT_EQ(manager.lineTemplate.p3Color, (CPoint3{0.9f, 0.1f, 0.1f}));
    EXPECT_TRUE(manager.lineTemplate.strLineName.empty());
    // Without an engine Init reports false and the manager keeps none, so pEngine stays empty even
    // after the call.
    EXPECT_FALSE(manager.Init(nullptr, nullptr, true, 30));
    EXPECT_FALSE(manager.pEngine);
}

TEST(ConnectionManageTest, InitRegistersTheThreeWirePrototypes) {
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    // Two root nodes are loaded because Init returns false for a scene with exactly one, as the
    // trunking cases further down show.
    ASSERT_EQ(VrmlTestLoadScene(pEngine, SceneOf("DEF a Group {}\nDEF b Group {}\n")), S_OK);
    CConnectionManage manager;
    EXPECT_TRUE(manager.Init(pEngine, nullptr, true, 30));
    ASSERT_TRUE(manager.pWireLineProto && manager.pAirLineProto && manager.pLiquidLineProto);
    for (const auto& [pProto, pszName] :
         {std::pair{manager.pWireLineProto.Get(), u"WireLine"}, std::pair{manager.pAirLineProto.Get(), u"AirLine"},
          std::pair{manager.pLiquidLineProto.Get(), u"LiquidLine"}}) {
        ComBstr bstrName;
        pProto->GetName(bstrName.GetAddress());
        EXPECT_EQ(bstrName.Str(), pszName);
    }
    // An instance has the interface of the wire prototype.
    ComPtr<IVrmlNode> pLine;
    ASSERT_EQ(manager.pWireLineProto->CreateInstance(pLine.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(ColorOf(pLine), (CPoint3{0.5f, 0.5f, 0.5f}));
    // A fresh instance already has two spine points and one scale entry for each of them, all at
    // the origin, so its spine and scale lists start with equal length.
    EXPECT_EQ(ScaleOf(pLine), (std::vector<CPoint3>{{1, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(SpineOf(pLine), (std::vector<CPoint3>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(ChildCount(pLine, u"childrenNode"), 0);
    // A second registration into held outputs is refused.
    EXPECT_EQ(CreateLineProtos(pEngine, &manager.pWireLineProto, &manager.pAirLineProto, &manager.pLiquidLineProto), 1);
    EXPECT_EQ(CreateLineProtos(nullptr, &manager.pWireLineProto, &manager.pAirLineProto, &manager.pLiquidLineProto), 1);
}

TEST(ConnectionManageTest, FailedRegistrationLeavesTheLaterPrototypes) {
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    // The failure lets the first creation through and hits the second. The wire prototype
    // therefore stays with the caller, the error code comes back unchanged, and the liquid
    // prototype is not made after the failure.
    VrmlTestFailCall(pEngine, u"IVrmlEngine::CreateProtoFromString", E_ACCESSDENIED, 1, 1);
    ComPtr<IVrmlProto> pWire, pAir, pLiquid;
    EXPECT_EQ(CreateLineProtos(pEngine, &pWire, &pAir, &pLiquid), E_ACCESSDENIED);
    EXPECT_TRUE(pWire);
    EXPECT_FALSE(pAir);
    EXPECT_FALSE(pLiquid);
}

TEST(ConnectionManageTest, ModeTwentyFiveAddsTheHelperPlane) {
    // Each mode gets its own empty engine, so whatever stands among the root nodes afterwards was
    // put there by Init. Modes 30 and 12 must add nothing.
    for (int nMode : {25, 30, 12}) {
        SCOPED_TRACE(nMode);
        ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
        CConnectionManage manager;
        manager.Init(pEngine, nullptr, true, nMode);
        EXPECT_EQ(manager.nMode, nMode);
        std::vector<std::u16string> vecRoot = RootNames(pEngine);
        EXPECT_EQ(vecRoot, nMode == 25 ? std::vector<std::u16string>{u"Plane"} : std::vector<std::u16string>{});
    }
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    // When the plane cannot be added to the root nodes, the result is 1 and not the E_ACCESSDENIED
    // of the failed call. The same 1 is returned for a null engine.
    VrmlTestFailCall(pEngine, u"IVrmlNodeCollection::Add", E_ACCESSDENIED);
    EXPECT_EQ(CreateHelperPlane(pEngine), 1);
    EXPECT_TRUE(RootNames(pEngine).empty());
    EXPECT_EQ(CreateHelperPlane(nullptr), 1);
}

TEST(ConnectionManageTest, TrunkingIsFoundBelowEveryRootNodeButTheLast) {
    // The mark is found inside a longer name: here it has text on both sides, while strNested
    // carries it alone and two levels below its root node.
    const std::string strTrunking = "DEF T _part_ { _object_name_ \"x_quorvel_xianchao_1\" }\n";
    const std::string strNested =
        "DEF G Group { children [ Transform { children [ _part_ { _object_name_ \"quorvel_xianchao\" } ] } ] }\n";
    const std::string strOther = "DEF O Group {}\n";
    // Finding trunking turns bWiringAllowed off, while the result of Init depends on something
    // else. With strTrunking as the single root node it is also the last one, so it is not
    // searched: nothing is found, wiring stays allowed, and Init still returns false. The match is
    // case-sensitive, so "Quorvel_Xianchao" does not count.
    const struct {
        const char* szWhy;
        std::string strScene;
        bool bAllowed;
        bool bResult;
        size_t nFound;
    } cases[] = {
        {"a root node at position 1", strTrunking + strOther, false, true, 1},
        {"below a root node", strOther + strNested + strOther, false, true, 1},
        {"only at the last position", strOther + strTrunking, true, true, 0},
        {"a single root node", strTrunking, true, false, 0},
        {"the mark in another case", "DEF T _part_ { _object_name_ \"Quorvel_Xianchao\" }\n" + strOther, true, true, 0},
        {"an empty scene", "", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhy);
        ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
        ASSERT_EQ(VrmlTestLoadScene(pEngine, SceneOf(c.strScene)), S_OK);
        CConnectionManage manager;
        EXPECT_EQ(manager.Init(pEngine, nullptr, true, 30), c.bResult);
        EXPECT_EQ(manager.bWiringAllowed, c.bAllowed);
        EXPECT_EQ(manager.vecTrunking.size(), c.nFound);
    }
}

TEST_F(CWiringBoard, TrunkingTipInTheChosenLanguage) {
    // The group at the end is needed because the last root node is left out of the search; without
    // it the trunking would go unnoticed and the click would start a wire.
    const std::string strScene =
        WiringData("board.wrl") + "DEF Trunk _part_ { _object_name_ \"quorvel_xianchao\" }\n" + "DEF Last Group {}\n";
    for (bool bChinese : {true, false}) {
        SCOPED_TRACE(bChinese);
        Load(strScene, 30, bChinese);
        ASSERT_FALSE(pManager->bWiringAllowed);
        // Boxes from loading are dropped, so the single one expected below can only come from the
        // click.
        ui->vecBoxes.clear();
        MoveOver(-1, 0.5f, 0.18f);
        Click(1, 2);
        ASSERT_EQ(ui->vecBoxes.size(), 1u);
        EXPECT_EQ(ui->vecBoxes[0].strText,
                  bChinese ? u"请打开线槽（快捷键X）！" : u"Please Open The Trunking(hot key 'X')");
        // The box is shown with no caption at all, which is not the same as an empty one.
        EXPECT_EQ(ui->vecBoxes[0].caption, std::nullopt);
        EXPECT_EQ(ui->vecBoxes[0].uType, MB_OK);
        EXPECT_EQ(ui->vecBoxes[0].hwndOwner, window.Handle());
        // The refused click must leave no half-started line behind: list, state and counter are as
        // before it.
        EXPECT_TRUE(pManager->listLine.empty());
        EXPECT_EQ(pManager->nLineState, LINESTATE_IDLE);
        EXPECT_EQ(pManager->nLineCount, 0);
    }
}
