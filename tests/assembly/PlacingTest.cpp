// Placing devices on the real engine with model files in a temp folder: dropping, drag sensors,
// terminal sensors, the names of operable parts, automation nodes, fixing, deleting, export.
#include <set>

#include "platform/win/Numbers.h"
#include "tests/assembly/AssemblyTestSupport.h"

namespace {

// Drops model files onto a board scene through CAssembleObj and checks what each drop leaves
// behind, both in the engine's node tree and in the object's own lists. A test writes a model into
// the temp folder, turns a world point into a pixel, drops there, then reads back names, fields
// and children. A placed device is a pair of nodes: a site in the scene's root and, below it, the
// model. The tests for fixing, deleting and exporting start from such a drop, so they check the
// device count before they index a record.
class PlacingTest : public CAssemblyTest {
protected:
    // The site's first child and the route from it: the drag sensor.
    static ComPtr<IVrmlNode> DragSensorOf(const CAssembleDevice& device) {
        // The drag sensor is the first child only while it exists. Without it the model moves up
        // to index 0, so the node name "ps" decides whether a sensor was found.
        ComPtr<IVrmlNode> pFirst = ChildOf(device.pGroup, u"children", 0);
        return NodeName(pFirst) == u"ps" ? pFirst : nullptr;
    }

    // Checks one freshly dropped device of DeviceModel at the pick point over (x, y).
    void ExpectDropped(const CAssembleDevice& device, const std::u16string& strName, float x, float y) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // own checks still run afterwards.
        ASSERT_TRUE(device.pNode);
        ASSERT_TRUE(device.pGroup);
        EXPECT_EQ(device.strName, strName);
        // Exactly the engine's pick point, which a pixel puts near the point aimed at.
        ComVariant varPick;
        // The pick point is read from the engine again, so no other pick may run between the drop
        // and this call.
        ASSERT_EQ(pEngine->GetPickPoint(&varPick), S_OK);
        std::array<float, 3> p3Pick{};
        ASSERT_EQ(g_FieldHelper.VariantToFloats(&varPick, p3Pick.data(), 3), S_OK);
        // Compared without a tolerance because the device must carry the picked floats unchanged.
        // The aimed x and y below need PIXEL_STEP, as a pixel meets them only roughly.
        EXPECT_EQ((std::array<float, 3>{device.fX, device.fY, device.fZ}), p3Pick);
        EXPECT_NEAR(device.fX, x, PIXEL_STEP);
        EXPECT_NEAR(device.fY, y, PIXEL_STEP);
        // The height has a tight tolerance: a pixel's rounding shifts the hit along the board's
        // face but not off it.
        EXPECT_NEAR(device.fZ, 0.11f, 1e-5);
        EXPECT_TRUE(device.bDraggable);
        EXPECT_EQ(device.nRotation, 0);
        EXPECT_EQ(Vec3Of(device.pNode, u"translation"), (std::array<float, 3>{device.fX, device.fY, device.fZ}));
        EXPECT_EQ(ObjectName(device.pNode), strName + u"@@0");
        EXPECT_EQ(NodeType(device.pGroup), SITE_PROTO_NAME);
        EXPECT_EQ(ObjectName(device.pGroup), u"EleParent");
        ComPtr<IVrmlNode> pSensor = DragSensorOf(device);
        ASSERT_TRUE(pSensor);
        EXPECT_EQ(NodeType(pSensor), u"PlaneSensor");
        // A PlaneSensor adds its offset to the drag, so the offset must equal the device's
        // position. With a zero offset the first drag would throw the device back towards the
        // origin.
        EXPECT_EQ(Vec3Of(pSensor, u"offset"), (std::array<float, 3>{device.fX, device.fY, device.fZ}));
        // The sensor comes first and the model second; DragSensorOf relies on this order.
        EXPECT_EQ(ChildOf(device.pGroup, u"children", 1), device.pNode);
    }
};

// ---------------------------------------------------------------------------------------------
// Dropping

TEST_F(PlacingTest, PlainAndGzipModelsDropWhereThePickPointIs) {
    const struct {
        const char* pszKind;
        std::vector<std::uint8_t> vecBytes;
    } kKinds[] = {
        {"plain", TextBytes(DeviceModel("R"))},
        {"gzip", Gzip(DeviceModel("R"))},
    };
    // The drops go to x = -1 and then x = 0. At one shared place the second pick could hit the
    // first device instead of the board, and the height check would fail.
    float x = -1.0f;
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.pszKind);
        std::string strFile = std::string(kind.pszKind) + ".wrl";
        // Both kinds are dropped into the same obj, so the size is compared with the one before
        // this drop, not with 1.
        std::size_t nBefore = obj.vecDevices.size();
        DropAt(PutModel(strFile, kind.vecBytes), u"R1", x, 0.5f);
        ASSERT_EQ(obj.vecDevices.size(), nBefore + 1);
        const CAssembleDevice& device = obj.vecDevices.back();
        ExpectDropped(device, u"R1", x, 0.5f);
        EXPECT_EQ(device.strModelFile, Utf8ToU16(strFile));
        ASSERT_FALSE(obj.vecElementEntries.empty());
        EXPECT_EQ(obj.vecElementEntries.back().strName, u"R1");
        // An element entry points at both nodes of the pair: strNodeName is the name of the site,
        // while pNode is the model.
        EXPECT_EQ(obj.vecElementEntries.back().strNodeName, NodeName(device.pGroup));
        EXPECT_EQ(obj.vecElementEntries.back().pNode, device.pNode);
        x += 1.0f;
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(PlacingTest, EncipheredModelDroppedByABackslashPathLoads) {
    DropAt(PutModel("sealed.wrl", Encipher(DeviceModel("R"))), u"R1", 0.3f, 0.2f);
    // If the load fails, the first message box text becomes the failure message; the test for an
    // empty list keeps the index valid.
    ASSERT_EQ(obj.vecDevices.size(), 1u) << (BoxTexts().empty() ? "" : U16ToUtf8(BoxTexts()[0]));
    ExpectDropped(obj.vecDevices[0], u"R1", 0.3f, 0.2f);
    // Only the last part of the dropped path is kept, without its folder.
    EXPECT_EQ(obj.vecDevices[0].strModelFile, u"sealed.wrl");
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// A path of this platform separates its folders with '/': the name after it is kept, so that
// the device comes back when the assembly is restored.
TEST_F(PlacingTest, PathWithForwardSlashesKeepsTheModelFileName) {
    // The file is written directly, so that the path handed to the drop is the folder's own with
    // '/' in it.
    WriteBytes(folder.Path("sealed.wrl"), Encipher(DeviceModel("R")));
    DropAt(folder.U16("sealed.wrl"), u"R1", 0.3f, 0.2f);
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_EQ(obj.vecDevices[0].strModelFile, u"sealed.wrl");
    EXPECT_EQ(ObjectName(obj.vecDevices[0].pNode), u"R1@@0");
}

// A sensor's name joins the device's name with the number of the terminal: R_1 in device R1 gives
// R1_1. The list keeps the order of the walk, so index 0 belongs to R_1 and index 2 to R_3, which
// the checks on the nodes below use.
TEST_F(PlacingTest, TerminalSensorsSitOnTerminalsAtEveryDepthTheWalkReaches) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0.0f, 0.0f);
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    const CAssembleDevice& device = obj.vecDevices[0];

    // R_1 and R_2 directly below the model, R_3 below "body"; RP_1 lies below the sensed R_1 and
    // lead_4 has no children.
    EXPECT_EQ(SensorNames(obj), (std::vector<std::u16string>{u"R1_1", u"R1_2", u"R1_3"}));
    for (const CTerminalSensor& sensor : obj.vecTerminalSensors) {
        SCOPED_TRACE(sensor.bstrName.Utf8());
        // The owner is the site, not the model. The delete test relies on the same link when it
        // checks whose sensors are left.
        EXPECT_EQ(sensor.pOwner, device.pGroup);
        EXPECT_EQ(NodeName(sensor.pSensor), u"NodeTrans");
        EXPECT_EQ(NodeType(sensor.pSensor), u"TransformSensor");
        int bEnabled = 0;
        EXPECT_EQ(g_FieldHelper.AccessSFBool(u"enabled", sensor.pSensor, &bEnabled, 1), S_OK);
        EXPECT_EQ(bEnabled, 1);
    }
    // The child positions here and below follow the layout of DeviceModel: child 1 is R_1, and the
    // first child of child 3 is R_3.
    ComPtr<IVrmlNode> pTerminal1 = ChildOf(device.pNode, u"children", 1);
    ASSERT_EQ(ObjectName(pTerminal1), u"R_1");
    // Appended after the terminal's own children.
    EXPECT_EQ(ChildNames(pTerminal1), (std::vector<std::u16string>{u"", u"", u"NodeTrans"}));
    EXPECT_EQ(ChildOf(pTerminal1, u"children", 2), obj.vecTerminalSensors[0].pSensor);
    ComPtr<IVrmlNode> pInner = ChildOf(pTerminal1, u"children", 1);
    ASSERT_EQ(ObjectName(pInner), u"RP_1");
    // RP_1 would have one child if the walk went on below a terminal that already got its sensor.
    EXPECT_EQ(ChildCount(pInner, u"children"), 0);
    ComPtr<IVrmlNode> pTerminal3 = ChildOf(ChildOf(device.pNode, u"children", 3), u"children", 0);
    ASSERT_EQ(ObjectName(pTerminal3), u"R_3");
    EXPECT_EQ(ChildOf(pTerminal3, u"children", 0), obj.vecTerminalSensors[2].pSensor);
}

TEST_F(PlacingTest, TerminalSensorFollowsTheDeviceWhenItIsDragged) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0.0f, 0.0f);
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    ComPtr<IVrmlNode> pDrag = DragSensorOf(obj.vecDevices[0]);
    ASSERT_TRUE(pDrag);
    const float afTo[3] = {0.5f, -0.25f, 0.11f};
    ComVariant varTo;
    ASSERT_EQ(g_FieldHelper.FloatsToVariant(&varTo, afTo, 3), 0);
    ASSERT_EQ(VrmlTestFireEvent(pDrag, u"translation_changed", varTo), S_OK);

    EXPECT_EQ(Vec3Of(obj.vecDevices[0].pNode, u"translation"), (std::array<float, 3>{0.5f, -0.25f, 0.11f}));
    std::array<float, 3> p3Terminal = Vec3Of(obj.vecTerminalSensors[0].pSensor, u"translation_changed");
    EXPECT_NEAR(p3Terminal[0], 0.35f, 1e-5);
    EXPECT_NEAR(p3Terminal[1], -0.25f, 1e-5);
}

// Object names and sensor names come from the name passed to the drop, so they repeat and cannot
// tell two equal devices apart. The site differs for each drop, and with it strNodeName.
TEST_F(PlacingTest, DroppingTheSameComponentTwiceGivesTwoDevicesWithTheSameNames) {
    std::u16string strPath = PutModel("r.wrl", DeviceModel("R"));
    DropAt(strPath, u"R1", -0.5f, 0.0f);
    DropAt(strPath, u"R1", 0.5f, 0.0f);
    ASSERT_EQ(obj.vecDevices.size(), 2u);
    EXPECT_NE(obj.vecDevices[0].pGroup, obj.vecDevices[1].pGroup);
    EXPECT_EQ(ObjectName(obj.vecDevices[0].pNode), u"R1@@0");
    EXPECT_EQ(ObjectName(obj.vecDevices[1].pNode), u"R1@@0");
    ASSERT_EQ(obj.vecElementEntries.size(), 2u);
    EXPECT_NE(obj.vecElementEntries[0].strNodeName, obj.vecElementEntries[1].strNodeName);
    EXPECT_EQ(SensorNames(obj), (std::vector<std::u16string>{u"R1_1", u"R1_2", u"R1_3", u"R1_1", u"R1_2", u"R1_3"}));
}

// The three cases fail at different points: the file is not there, the text is VRML but its node
// has no object name, and the text is not VRML at all. They share one obj, so a leftover of one
// case would also fail the next.
TEST_F(PlacingTest, ModelThatDoesNotLoadLeavesEverythingAsItWas) {
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    const struct {
        const char* pszWhy;
        std::u16string strPath;
    } kCases[] = {
        {"missing file", Utf8ToU16(folder.Dir()) + u"\\missing.wrl"},
        {"no object name", PutModel("bare.wrl", "#VRML V2.0 utf8\nTransform {}\n")},
        {"not VRML", PutModel("junk.wrl", "this is no model {")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhy);
        DropAt(c.strPath, u"R1", 0.0f, 0.0f);
        EXPECT_TRUE(obj.vecDevices.empty());
        EXPECT_TRUE(obj.vecElementEntries.empty());
        EXPECT_TRUE(obj.vecTerminalSensors.empty());
        EXPECT_EQ(RootNames(pEngine), vecRoots);
    }
}

TEST_F(PlacingTest, DropWithoutAPickPointTakesTheModelOutAgain) {
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    LONG nX = 0, nY = 0;
    ASSERT_TRUE(PixelOf(3.5f, 3.5f, 0.0f, nX, nY));  // beside the board: nothing is hit
    // The model is a good one, so the empty lists below come from the missing hit alone. By then
    // the model is already in the scene, and the unchanged root names show that it was taken out.
    obj.DropDevice(PutModel("r.wrl", DeviceModel("R")), u"R1", nX, nY);
    EXPECT_TRUE(obj.vecDevices.empty());
    EXPECT_TRUE(obj.vecElementEntries.empty());
    EXPECT_TRUE(obj.vecTerminalSensors.empty());
    EXPECT_EQ(RootNames(pEngine), vecRoots);
}

TEST_F(PlacingTest, DragSensorThatCannotBeCreatedLeavesTheDeviceDraggableWithoutIt) {
    VrmlTestFailCall(pEngine, u"IVrmlEngine::CreateNode", E_FAIL, 1);
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0.0f, 0.0f);
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    // The flag stays true although there is no "ps" node, so bDraggable alone does not prove that
    // a sensor exists.
    EXPECT_TRUE(obj.vecDevices[0].bDraggable);
    EXPECT_FALSE(DragSensorOf(obj.vecDevices[0]));
    // The failure costs the device its drag sensor only; all three terminals still get theirs.
    EXPECT_EQ(obj.vecTerminalSensors.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Names of operable parts and automation nodes

std::string OperableModel() {
    // Each child is one case for the renaming or for the automation list. The order matters, as
    // the tests compare the children by position and look for the nested R1_7 below child 4,
    // "plain".
    return "#VRML V2.0 utf8\nDEF Device Part { _object_name_ \"X\" children [\n"
           "  Part { _object_name_ \"R1_2\" }\n"
           "  Part { _object_name_ \"R1_12\" }\n"
           "  Part { _object_name_ \"R1_123\" }\n"
           "  Part { _object_name_ \"switch_oprate\" }\n"
           "  Part { _object_name_ \"plain\" children [ Part { _object_name_ \"R1_7\" } ] }\n"
           "  Part { _object_name_ \"@Automation@3\" children [ DEF First Transform {} DEF Second Transform {} ] }\n"
           "  Part { _object_name_ \"@Automation@\" children [ DEF Only Transform {} ] }\n"
           "  Part { _object_name_ \"@Automation@9\" }\n"
           "] }\n";
}

TEST_F(PlacingTest, OperablePartsGetNewNamesInModes12And25Only) {
    // Names in the order of the model's children, as they stand when the mode renames nothing.
    const std::vector<std::u16string> vecKept = {u"R1_2",  u"R1_12",         u"R1_123",       u"switch_oprate",
                                                 u"plain", u"@Automation@3", u"@Automation@", u"@Automation@9"};
    // Dropped as "R1@K", the head R1 gives way to the middle piece K: R1_2 becomes K_2@oprate and
    // R1_12 becomes K_12@oprate. Three digits, as in R1_123, are not matched and stay.
    // switch_oprate becomes K_oprate, and the automation names are left alone.
    const std::vector<std::u16string> vecRenamed = {u"K_2@oprate", u"K_12@oprate",   u"R1_123",       u"K_oprate",
                                                    u"plain",      u"@Automation@3", u"@Automation@", u"@Automation@9"};
    const struct {
        int nMode;
        // A reference to one of the two lists above, which must outlive the table.
        const std::vector<std::u16string>& vecNames;
        const char16_t* pszNested;
    } kModes[] = {{12, vecRenamed, u"K_7@oprate"},
                  {25, vecRenamed, u"K_7@oprate"},
                  {30, vecKept, u"R1_7"},
                  {5, vecKept, u"R1_7"}};
    std::u16string strPath = PutModel("op.wrl", OperableModel());
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.nMode);
        // The mode is given to Init, so each round takes a new object with empty lists. The engine
        // is the fixture's and is shared by all rounds.
        CAssembleObj modeObj;
        modeObj.Init(pEngine, host.Handle(), m.nMode);
        LONG nX = 0, nY = 0;
        ASSERT_TRUE(PixelOf(0, 0, 0.11f, nX, nY));
        modeObj.DropDevice(strPath, u"R1@K", nX, nY);
        ASSERT_EQ(modeObj.vecDevices.size(), 1u);
        EXPECT_EQ(modeObj.strRootHead, u"R1");
        EXPECT_EQ(modeObj.strRootMid, u"K");
        IVrmlNode* pModel = modeObj.vecDevices[0].pNode;
        // The model's own name keeps the whole device name, '@' included, and gets "@@0" after it.
        EXPECT_EQ(ObjectName(pModel), u"R1@K@@0");
        std::vector<std::u16string> vecNames;
        for (LONG i = 0; i < ChildCount(pModel, u"children"); ++i)
            vecNames.push_back(ObjectName(ChildOf(pModel, u"children", i)));
        EXPECT_EQ(vecNames, m.vecNames);
        // Renaming reaches below a part that itself keeps its name: "plain" stays while R1_7
        // inside it becomes K_7@oprate.
        EXPECT_EQ(ObjectName(ChildOf(ChildOf(pModel, u"children", 4), u"children", 0)), m.pszNested);
    }
}

// The name is cut at '@': the first piece is the head and the second the middle, which is empty
// without an '@'. A third piece, the C of A@B@C, goes into neither. One obj takes all three names,
// so each drop must replace the pieces of the drop before it.
TEST_F(PlacingTest, RootNamePiecesFollowTheDeviceName) {
    const struct {
        const char16_t* pszDevice;
        const char16_t* pszHead;
        const char16_t* pszMid;
    } kCases[] = {
        {u"R1", u"R1", u""},
        {u"R1@K", u"R1", u"K"},
        {u"A@B@C", u"A", u"B"},
    };
    std::u16string strPath = PutModel("r.wrl", DeviceModel("R"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(U16ToUtf8(c.pszDevice));
        DropAt(strPath, c.pszDevice, 0.0f, 0.0f);
        EXPECT_EQ(obj.strRootHead, c.pszHead);
        EXPECT_EQ(obj.strRootMid, c.pszMid);
    }
}

TEST_F(PlacingTest, AutomationNodesAreRecordedInEveryModeBut5) {
    std::u16string strPath = PutModel("op.wrl", OperableModel());
    for (int nMode : {30, 12, 5}) {
        SCOPED_TRACE(nMode);
        CAssembleObj modeObj;
        modeObj.Init(pEngine, host.Handle(), nMode);
        LONG nX = 0, nY = 0;
        ASSERT_TRUE(PixelOf(0, 0, 0.11f, nX, nY));
        modeObj.DropDevice(strPath, u"R1@K", nX, nY);
        ASSERT_EQ(modeObj.vecDevices.size(), 1u);
        // Mode 5 still places the device but records no automation node.
        if (nMode == 5) {
            EXPECT_TRUE(modeObj.vecAutomations.empty());
            continue;
        }
        // The one without children is passed over.
        ASSERT_EQ(modeObj.vecAutomations.size(), 2u);
        // The element name is the middle piece of "R1@K", not the name of the model or of the
        // part.
        EXPECT_EQ(modeObj.vecAutomations[0].strEleName, u"K");
        // The index is the number after the second '@': "@Automation@3" gives 3, and
        // "@Automation@" with no number gives 0. The recorded node is the part's first child, so
        // First is taken and Second is not.
        EXPECT_EQ(modeObj.vecAutomations[0].nIndex, 3);
        EXPECT_EQ(NodeName(modeObj.vecAutomations[0].pNode), u"First");
        EXPECT_EQ(modeObj.vecAutomations[1].nIndex, 0);
        EXPECT_EQ(NodeName(modeObj.vecAutomations[1].pNode), u"Only");
    }
}

// ---------------------------------------------------------------------------------------------
// Fixing, deleting, export

TEST_F(PlacingTest, FixDeviceRemovesTheDragSensorOfThatDeviceOnly) {
    std::u16string strPath = PutModel("r.wrl", DeviceModel("R"));
    DropAt(strPath, u"R1", -0.5f, 0.0f);
    DropAt(strPath, u"R2", 0.5f, 0.0f);
    ASSERT_EQ(obj.vecDevices.size(), 2u);
    ComPtr<IVrmlNode> pSite2 = obj.vecDevices[1].pGroup;

    // A device is fixed by its site; the model node is not accepted, as the calls further down
    // show.
    obj.FixDevice(pSite2);
    EXPECT_TRUE(obj.vecDevices[0].bDraggable);
    EXPECT_TRUE(DragSensorOf(obj.vecDevices[0]));
    EXPECT_FALSE(obj.vecDevices[1].bDraggable);
    EXPECT_FALSE(DragSensorOf(obj.vecDevices[1]));
    // With the sensor gone the model moves from index 1 to index 0.
    EXPECT_EQ(ChildOf(pSite2, u"children", 0), obj.vecDevices[1].pNode);

    // Again, with a node that is no site, and with none: nothing changes.
    LONG nChildren = ChildCount(pSite2, u"children");
    obj.FixDevice(pSite2);
    obj.FixDevice(obj.vecDevices[0].pNode);
    obj.FixDevice(nullptr);
    EXPECT_EQ(ChildCount(pSite2, u"children"), nChildren);
    EXPECT_TRUE(obj.vecDevices[0].bDraggable);
    EXPECT_TRUE(DragSensorOf(obj.vecDevices[0]));
}

TEST_F(PlacingTest, DeleteSelectedElementRemovesTheDeviceUnderTheMouseWithAllItsRecords) {
    std::u16string strPath = PutModel("r.wrl", DeviceModel("R"));
    DropAt(strPath, u"R1", -0.5f, 0.0f);
    DropAt(strPath, u"R2", 0.5f, 0.0f);
    ASSERT_EQ(obj.vecDevices.size(), 2u);
    // The name is copied now because the record that leads to the site is gone after the delete.
    std::u16string strSite1 = NodeName(obj.vecDevices[0].pGroup);
    ComPtr<IVrmlNode> pSite2 = obj.vecDevices[1].pGroup;

    LONG nX = 0, nY = 0;
    // The aim is at z = 0.13, above the board's face at 0.11, so that the pixel falls on the
    // device.
    ASSERT_TRUE(PixelOf(-0.5f, 0.0f, 0.13f, nX, nY));
    // DeleteSelectedElement takes no position; it works on what the hover found, so ShowHoverInfo
    // has to run first.
    obj.ShowHoverInfo(nX, nY);
    obj.DeleteSelectedElement();

    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_EQ(obj.vecDevices[0].strName, u"R2");
    ASSERT_EQ(obj.vecElementEntries.size(), 1u);
    EXPECT_EQ(obj.vecElementEntries[0].strName, u"R2");
    EXPECT_EQ(SensorNames(obj), (std::vector<std::u16string>{u"R2_1", u"R2_2", u"R2_3"}));
    // The sensors left must belong to the second site, which shows that records were removed by
    // owner and not by count.
    for (const auto& s : obj.vecTerminalSensors) EXPECT_EQ(s.pOwner, pSite2);
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    EXPECT_EQ(std::count(vecRoots.begin(), vecRoots.end(), strSite1), 0);
    EXPECT_EQ(std::count(vecRoots.begin(), vecRoots.end(), NodeName(pSite2)), 1);
}

TEST_F(PlacingTest, DeleteSelectedElementOverTheBoardOrNothingChangesNothing) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", -0.5f, 0.0f);
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    const struct {
        const char* pszWhere;
        // The first place hits the board, which is no device, and the second hits nothing. Both
        // lie away from the device at (-0.5, 0), which must keep its entry, its three sensors and
        // its root node.
        float x, y;
    } kPlaces[] = {{"board", 1.5f, 1.5f}, {"beside the board", 3.5f, 3.5f}};
    for (const auto& p : kPlaces) {
        SCOPED_TRACE(p.pszWhere);
        LONG nX = 0, nY = 0;
        ASSERT_TRUE(PixelOf(p.x, p.y, 0.11f, nX, nY));
        obj.ShowHoverInfo(nX, nY);
        obj.DeleteSelectedElement();
        EXPECT_EQ(obj.vecDevices.size(), 1u);
        EXPECT_EQ(obj.vecElementEntries.size(), 1u);
        EXPECT_EQ(obj.vecTerminalSensors.size(), 3u);
        EXPECT_EQ(RootNames(pEngine), vecRoots);
    }
}

TEST_F(PlacingTest, TwoManagersOnOneEngineNeverHandOutTheSameName) {
    // A second manager on the engine that obj already uses. The loop takes turns between the two,
    // so numbering kept by each manager alone would show up as a repeated name.
    CSceneManage control;
    control.SetEngine(pEngine);
    std::u16string strPath = PutModel("r.wrl", DeviceModel("R"));
    for (int i = 0; i < 3; ++i) {
        ComPtr<IVrmlNode> pSite = control.CreateSite(nullptr, u"board");
        // The site has to be in the root, since RootNames is what the names are collected from.
        control.AddToRoot(pSite);
        DropAt(strPath, u"R" + FormatInt(i), -1.0f + i, 0.0f);
        obj.AddWeldPoint(u"", {0.1f * i, 0.5f, 0.12f});
    }
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    std::set<std::u16string> setNames(vecRoots.begin(), vecRoots.end());
    // A set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(setNames.size(), vecRoots.size());
    // The board, then three sites from the second manager, three devices and three welds: 10
    // roots.
    EXPECT_EQ(vecRoots.size(), 1u + 3 + 3 + 3);
}

TEST_F(PlacingTest, ExportSceneWritesTheSceneToTheGivenFile) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0.0f, 0.0f);
    const struct {
        const char* pszHow;
        std::u16string strPath;
        std::string strWritten;
    } kPaths[] = {
        {"plain path", folder.U16("export.wrl"), folder.Path("export.wrl")},
        {"backslash path", Utf8ToU16(folder.Dir()) + u"\\sub\\b.wrl", folder.Path("sub/b.wrl")},
    };
    // The subfolder must exist before the second path is exported. That file is then looked for
    // under the '/' form of its path.
    std::filesystem::create_directories(folder.Path("sub"));
    for (const auto& p : kPaths) {
        SCOPED_TRACE(p.pszHow);
        obj.ExportScene(p.strPath);
        std::string strText = ReadRaw(p.strWritten);
        // R1@@0 is the object name the drop gave the model, so finding it shows that the placed
        // device is in the file.
        EXPECT_NE(strText.find("R1@@0"), std::string::npos);
        // A new engine knows nothing of this scene, so the assembly's prototypes are declared in
        // it before the exported text is read.
        ComPtr<IVrmlEngine> pOther = CreateVrmlEngine();
        pOther->CreateProtoFromString(ComBstr(Utf8ToU16(AssemblyProtoText())));
        EXPECT_TRUE(NodesFromText(pOther, strText)) << "the export reads back";
    }
}

}  // namespace
