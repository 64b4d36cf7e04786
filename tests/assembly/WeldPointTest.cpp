// Weld points on the real engine: the face snap, setting at the pick, removal at a pick and of all.
#include <cmath>

#include "tests/assembly/AssemblyTestSupport.h"

namespace {

// Sets and removes weld points on the real engine and compares the two places that hold them: the
// list vecWeldPoints and the sites in the scene's root. A weld that is built has a site in the
// root with its model instance as first child, and its height is snapped to one of two faces.
// AddWeldPointAtPick uses the engine's last pick, so a test must call Pick before it, while
// RemoveWeldPointAt is given the pixel itself.
class WeldPointTest : public CAssemblyTest {
protected:
    // The weld model instance under a weld's site.
    static ComPtr<IVrmlNode> InstanceOf(const CWeldPoint& weld) { return ChildOf(weld.pNode, u"children", 0); }

    // Looks for the node's name, not its pointer, among the roots; this works because each site
    // has a name of its own.
    bool IsRoot(IVrmlNode* pNode) {
        std::vector<std::u16string> vecRoots = RootNames(pEngine);
        return std::find(vecRoots.begin(), vecRoots.end(), NodeName(pNode)) != vecRoots.end();
    }
};

TEST_F(WeldPointTest, HeightSnapsToTheFaceAboveOrBelowTheBound) {
    // The bound is a double that a float may not hit exactly. The nearest float is taken and, if
    // it lies above the bound, moved one step towards zero, which gives the largest float not
    // above it.
    const float fBoundBelow = [] {
        float f = 0.10000047f;
        while (static_cast<double>(f) > 0.10000047) f = std::nextafter(f, 0.0f);
        return f;
    }();
    // The next float up, so the two rows around the bound differ by the smallest possible step:
    // this one goes to the upper face, the other to the lower.
    const float fBoundAbove = std::nextafter(fBoundBelow, 1.0f);
    // Only the side of the bound counts, not the distance: 0.11 and 0.5 both give 0.12000047 with
    // form 0, and 0.1 and -0.3 both give -0.080000184 with form 1.
    const struct {
        const char* pszRow;
        float fZ;
        float fSnapped;
        int nForm;
    } kRows[] = {
        {"z 0.11", 0.11f, 0.12000047f, 0},
        {"z 0.5", 0.5f, 0.12000047f, 0},
        {"just above the bound", fBoundAbove, 0.12000047f, 0},
        {"at the bound", fBoundBelow, -0.080000184f, 1},
        {"z 0.1", 0.1f, -0.080000184f, 1},
        {"z 0", 0.0f, -0.080000184f, 1},
        {"z -0.3", -0.3f, -0.080000184f, 1},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszRow);
        obj.AddWeldPoint(u"R1_1", {0.25f, -0.5f, row.fZ});
        ASSERT_FALSE(obj.vecWeldPoints.empty());
        const CWeldPoint& weld = obj.vecWeldPoints.back();
        EXPECT_EQ(weld.fX, 0.25f);
        EXPECT_EQ(weld.fY, -0.5f);
        EXPECT_EQ(weld.fZ, row.fSnapped);
        EXPECT_EQ(weld.bstrName.Str(), u"R1_1");
        ASSERT_TRUE(weld.pNode);
        EXPECT_EQ(NodeType(weld.pNode), SITE_PROTO_NAME);
        EXPECT_TRUE(IsRoot(weld.pNode));
        EXPECT_EQ(Vec3Of(weld.pNode, u"translation"), (std::array<float, 3>{0.25f, -0.5f, row.fSnapped}));
        ComPtr<IVrmlNode> pInstance = InstanceOf(weld);
        EXPECT_EQ(NodeType(pInstance), STOCKPROTO_NAMES[STOCKPROTO_WELDPOINT]);
        // The model's form must match the face, so whichChoice changes together with the snapped
        // height.
        EXPECT_EQ(IntField(pInstance, u"whichChoice"), row.nForm);
    }
}

// Equal places and equal names are not merged: each call adds a record with a site of its own.
TEST_F(WeldPointTest, TwoWeldsAtOnePlaceAreBothKeptWithTheirOwnModels) {
    obj.AddWeldPoint(u"", {0.1f, 0.1f, 0.12f});
    obj.AddWeldPoint(u"", {0.1f, 0.1f, 0.12f});
    ASSERT_EQ(obj.vecWeldPoints.size(), 2u);
    EXPECT_NE(obj.vecWeldPoints[0].pNode, obj.vecWeldPoints[1].pNode);
    EXPECT_NE(NodeName(obj.vecWeldPoints[0].pNode), NodeName(obj.vecWeldPoints[1].pNode));
}

TEST_F(WeldPointTest, WeldModelThatCannotBeCreatedGivesNoRecord) {
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    // Without a model instance there must be neither a record nor an empty site left in the root.
    VrmlTestFailCall(pEngine, u"IVrmlProto::CreateInstance", E_FAIL);
    obj.AddWeldPoint(u"R1_1", {0, 0, 0.12f});
    EXPECT_TRUE(obj.vecWeldPoints.empty());
    EXPECT_EQ(RootNames(pEngine), vecRoots);
}

TEST_F(WeldPointTest, WeldAtThePickStandsWhereTheClickWas) {
    LONG nX = 0, nY = 0;
    ASSERT_TRUE(PixelOf(0.5f, 0.25f, 0.11f, nX, nY));
    ComPtr<IVrmlNodeArray> pHits;
    // This pick is the click: AddWeldPointAtPick takes no position and uses the point the engine
    // keeps from here.
    ASSERT_EQ(pEngine->Pick(nX, nY, pHits.ReleaseAndGetAddressOf()), S_OK);
    ComVariant varPick;
    ASSERT_EQ(pEngine->GetPickPoint(&varPick), S_OK);
    std::array<float, 3> p3Pick{};
    ASSERT_EQ(g_FieldHelper.VariantToFloats(&varPick, p3Pick.data(), 3), S_OK);
    obj.AddWeldPointAtPick(u"");
    ASSERT_EQ(obj.vecWeldPoints.size(), 1u);
    EXPECT_EQ(obj.vecWeldPoints[0].fX, p3Pick[0]);
    EXPECT_EQ(obj.vecWeldPoints[0].fY, p3Pick[1]);
    EXPECT_NEAR(obj.vecWeldPoints[0].fX, 0.5f, PIXEL_STEP);
    EXPECT_NEAR(obj.vecWeldPoints[0].fY, 0.25f, PIXEL_STEP);
    // Only x and y come from the pick. The picked height of about 0.11 is above the bound
    // 0.10000047, so it snaps to the upper face.
    EXPECT_EQ(obj.vecWeldPoints[0].fZ, 0.12000047f);
    EXPECT_EQ(obj.vecWeldPoints[0].bstrName.Str(), u"");
}

TEST_F(WeldPointTest, ClickOnNothingGivesNoWeld) {
    LONG nX = 0, nY = 0;
    ASSERT_TRUE(PixelOf(3.5f, 3.5f, 0, nX, nY));
    ComPtr<IVrmlNodeArray> pHits;
    // Pick returns S_OK for a miss too, so its result does not tell whether anything was hit.
    ASSERT_EQ(pEngine->Pick(nX, nY, pHits.ReleaseAndGetAddressOf()), S_OK);
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    obj.AddWeldPointAtPick(u"R1_1");
    EXPECT_TRUE(obj.vecWeldPoints.empty());
    EXPECT_EQ(RootNames(pEngine), vecRoots);
}

TEST_F(WeldPointTest, RemoveAtOverTwoWeldModelsRemovesOnlyTheFirstHit) {
    // Beside the board, one above the other: the front weld is hit first.
    obj.AddWeldPoint(u"back", {2.5f, 0, -0.2f});
    // The heights snap as usual, -0.2 to the lower face and 0.2 to the upper, so the two welds
    // share x and y but not z.
    obj.AddWeldPoint(u"front", {2.5f, 0, 0.2f});
    // Both nodes are held here because the list gives up the front one, and its name is still
    // needed for the root check.
    ComPtr<IVrmlNode> pBack = obj.vecWeldPoints[0].pNode;
    ComPtr<IVrmlNode> pFront = obj.vecWeldPoints[1].pNode;
    LONG nX = 0, nY = 0;
    ASSERT_TRUE(PixelOf(2.5f, 0, 0.14f, nX, nY));
    obj.RemoveWeldPointAt(nX, nY);
    ASSERT_EQ(obj.vecWeldPoints.size(), 1u);
    EXPECT_EQ(obj.vecWeldPoints[0].bstrName.Str(), u"back");
    EXPECT_FALSE(IsRoot(pFront));
    EXPECT_TRUE(IsRoot(pBack));
}

TEST_F(WeldPointTest, RemoveAtOverADeviceOrNothingRemovesNothing) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0, 0);
    obj.AddWeldPoint(u"", {1.0f, 1.0f, 0.12f});
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    // None of the three places is near the weld at (1, 1), so a removal would mean that a hit on
    // something else was taken for a weld.
    const struct {
        const char* pszWhere;
        float x, y, z;
    } kPlaces[] = {{"device", 0, 0, 0.13f}, {"board", -1.0f, -1.0f, 0.11f}, {"nothing", 3.5f, 3.5f, 0}};
    for (const auto& p : kPlaces) {
        SCOPED_TRACE(p.pszWhere);
        LONG nX = 0, nY = 0;
        ASSERT_TRUE(PixelOf(p.x, p.y, p.z, nX, nY));
        obj.RemoveWeldPointAt(nX, nY);
        EXPECT_EQ(obj.vecWeldPoints.size(), 1u);
        EXPECT_EQ(obj.vecDevices.size(), 1u);
        EXPECT_EQ(RootNames(pEngine), vecRoots);
    }
}

TEST_F(WeldPointTest, RemoveAllTakesEveryRootWeldAndKeepsDevicesAndUnbuiltRecords) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0, 0);
    // A record without a node stands for a weld that was never built. One is put at the start and
    // one between two real welds, so the list is first, a, second, b, and removing while walking
    // must neither skip an entry nor change the order.
    CWeldPoint unbuilt;
    unbuilt.bstrName = ComBstr(u"first");
    obj.vecWeldPoints.push_back(unbuilt);
    obj.AddWeldPoint(u"a", {0.5f, 0.5f, 0.12f});
    unbuilt.bstrName = ComBstr(u"second");
    obj.vecWeldPoints.push_back(unbuilt);
    obj.AddWeldPoint(u"b", {-0.5f, 0.5f, -0.08f});
    std::u16string strSite = NodeName(obj.vecDevices[0].pGroup);

    obj.RemoveAllWeldPoints();

    ASSERT_EQ(obj.vecWeldPoints.size(), 2u);
    EXPECT_EQ(obj.vecWeldPoints[0].bstrName.Str(), u"first");
    EXPECT_EQ(obj.vecWeldPoints[1].bstrName.Str(), u"second");
    // Only the board and the device's site remain, in their old order; both weld sites are gone.
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Board", strSite}));
    EXPECT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_EQ(obj.vecTerminalSensors.size(), 3u);
}

TEST_F(WeldPointTest, EraseWeldPointTouchesOnlyTheList) {
    obj.AddWeldPoint(u"a", {0, 0, 0.12f});
    obj.AddWeldPoint(u"b", {0, 0, 0.12f});
    obj.AddWeldPoint(u"c", {0, 0, 0.12f});
    ComPtr<IVrmlNode> pMiddle = obj.vecWeldPoints[1].pNode;
    // The result tells whether a record was found: true once, then false for the same node and for
    // null.
    EXPECT_TRUE(obj.EraseWeldPoint(pMiddle));
    EXPECT_FALSE(obj.EraseWeldPoint(pMiddle));
    EXPECT_FALSE(obj.EraseWeldPoint(nullptr));
    ASSERT_EQ(obj.vecWeldPoints.size(), 2u);
    EXPECT_EQ(obj.vecWeldPoints[0].bstrName.Str(), u"a");
    EXPECT_EQ(obj.vecWeldPoints[1].bstrName.Str(), u"c");
    // The node is still in the root, so a caller who wants the weld out of the scene has to remove
    // the node as well.
    EXPECT_TRUE(IsRoot(pMiddle));
}

}  // namespace
