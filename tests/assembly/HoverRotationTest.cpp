// Hover notes to the host by the order of the hits under the cursor, and the rotation dialog on
// the recording user interface.
#include <cmath>

#include "assembly/SetRotationDlg.h"
#include "resources/RotationDialog.h"
#include "tests/assembly/AssemblyTestSupport.h"

namespace {

// One layer of a hover scene: a chain of object names, outermost first, with a box at the end,
// standing at (0, 0) at a height that falls with the layer's place in the row.
std::string LayerText(const std::vector<std::string>& vecChain, float fZ) {
    std::string strText = "Transform { translation 0 0 " + std::to_string(fZ) + " children [ ";
    // Each name opens a Part inside the one before, so {"R1@@0", "R_1"} puts R_1 within R1@@0 and
    // the box within R_1. The closing loop must run once per name. An empty chain leaves a bare,
    // unnamed box in the Transform.
    for (const std::string& strName : vecChain) strText += "Part { _object_name_ \"" + strName + "\" children [ ";
    strText += Shape("0.1 0.1 0.01");
    for (std::size_t i = 0; i < vecChain.size(); ++i) strText += " ] }";
    return strText + " ] }\n";
}

// Runs ShowHoverInfo against small scenes built only from named boxes. The object was initialised
// in the base SetUp and keeps the same engine while the scene under it is replaced.
class HoverTest : public CAssemblyTest {
protected:
    // Replaces the scene by the layers, the first one nearest the eye.
    void LoadLayers(const std::vector<std::vector<std::string>>& vecLayers) {
        // The prototypes come first because they carry the VRML header and declare Part, which the
        // layers use. The board is left out, so hits can come only from the layers.
        std::string strScene = AssemblyProtoText();
        float fZ = 1.0f;
        for (const auto& vecChain : vecLayers) {
            strScene += LayerText(vecChain, fZ);
            // The layers stand at 1.0, 0.8, 0.6 and so on. The boxes are 0.01 thick, so they never
            // touch and the hit order along the line of sight is certain.
            fZ -= 0.2f;
        }
        ASSERT_EQ(VrmlTestLoadScene(pEngine, strScene), S_OK);
    }
    void HoverAtCentre() {
        LONG nX = 0, nY = 0;
        ASSERT_TRUE(PixelOf(0, 0, 0, nX, nY));
        // Cleared just before the call, so that what is counted afterwards comes from this hover
        // alone.
        host.vecMessages.clear();
        obj.ShowHoverInfo(nX, nY);
    }
};

// The hits are read from the front, and the rows fix the rules. A root needs "@@" in its name, and
// the note shows the part before the first "@": "R1@K@@0" gives R1. A later root replaces an
// earlier one, and the first real terminal settles the note, so a root behind it comes too late
// and the device part stays empty. Names such as "black_pen" hold an underscore but do not count
// as terminals. Without a terminal the host gets the hover-none message, even if a root was hit.
TEST_F(HoverTest, HitOrderGivesTheNoteOrNothingNamed) {
    const std::u16string NONE = u"<hover none>";
    const struct {
        const char* pszRow;
        std::vector<std::vector<std::string>> vecLayers;
        std::u16string strNote;
    } kRows[] = {
        {"root before terminal", {{"EleParent", "R1@@0", "R_1"}}, u"元件R1,<R_1>"},
        {"root after terminal", {{"R_1"}, {"R1@@0"}}, u",<R_1>"},
        {"device name with @", {{"R1@K@@0", "R_1"}}, u"元件R1,<R_1>"},
        {"root with @1", {{"K2@@1", "K_3"}}, u"元件K2,<K_3>"},
        {"a single @ names no device", {{"R1@0", "R_1"}}, u",<R_1>"},
        {"the latest root counts", {{"R1@@0"}, {"R2@@0", "R_2"}}, u"元件R2,<R_2>"},
        {"probe and knob parts are passed over",
         {{"R1@@0", "Pos_proto_1"}, {"black_pen"}, {"knob_xuanniu_2"}, {"R_1"}},
         u"元件R1,<R_1>"},
        {"site, root and body but no terminal", {{"EleParent", "R1@@0", "body"}}, NONE},
        {"nothing named", {{}}, NONE},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszRow);
        LoadLayers(row.vecLayers);
        HoverAtCentre();
        // Exactly one message is due in either outcome. The fatal check also guards the index 0
        // used below.
        ASSERT_EQ(host.vecMessages.size(), 1u);
        if (row.strNote == NONE) {
            EXPECT_EQ(host.vecMessages[0].uMsg, WM_CIRCUIT_HOVERNONE);
        } else {
            EXPECT_EQ(host.vecMessages[0].uMsg, WM_CIRCUIT_SHOWINFO);
            EXPECT_EQ(host.vecMessages[0].strText, row.strNote);
        }
    }
}

TEST_F(HoverTest, EmptyHitListSendsHoverNone) {
    LONG nX = 0, nY = 0;
    // The board of the base scene is 4 wide and reaches 2 from the centre, so 3.5 lies beside it
    // and the pick returns no hits.
    ASSERT_TRUE(PixelOf(3.5f, 3.5f, 0, nX, nY));
    obj.ShowHoverInfo(nX, nY);
    ASSERT_EQ(host.vecMessages.size(), 1u);
    EXPECT_EQ(host.vecMessages[0].uMsg, WM_CIRCUIT_HOVERNONE);
}

// A failed call differs from an empty hit list: the host is told nothing at all, not even
// hover-none. The three calls cover the pick itself, the size of the hit list and the reading of a
// hit.
TEST_F(HoverTest, NothingIsSentWhenThePickOrAHitFails) {
    const char16_t* const apszCalls[] = {u"IVrmlEngine::Pick", u"IVrmlNodeArray::Count", u"IVrmlNodeArray::Item"};
    for (const char16_t* pszCall : apszCalls) {
        SCOPED_TRACE(U16ToUtf8(pszCall));
        LoadLayers({{"R1@@0", "R_1"}});
        // Set after the scene is loaded and cleared before the next row loads its own, so that the
        // failure meets the hover and not the setup.
        VrmlTestFailCall(pEngine, pszCall, E_FAIL);
        HoverAtCentre();
        VrmlTestClearFailures(pEngine);
        EXPECT_TRUE(host.vecMessages.empty());
    }
}

TEST_F(HoverTest, DroppedDeviceGivesItsTerminalNote) {
    DropAt(PutModel("r.wrl", DeviceModel("R")), u"R1", 0.0f, 0.0f);
    LONG nX = 0, nY = 0;
    // The terminal R_1 is centred at x -0.15 and its box front lies 0.02 + 0.02 = 0.04 above the
    // device origin, so on the board face at 0.11 it is at 0.15. The body ends at x -0.1 and is
    // not in the way.
    ASSERT_TRUE(PixelOf(-0.15f, 0.0f, 0.15f, nX, nY));
    host.vecMessages.clear();
    obj.ShowHoverInfo(nX, nY);
    ASSERT_EQ(host.vecMessages.size(), 1u);
    EXPECT_EQ(host.vecMessages[0].uMsg, WM_CIRCUIT_SHOWINFO);
    EXPECT_EQ(host.vecMessages[0].strText, u"元件R1,<R_1>");
}

// ---------------------------------------------------------------------------------------------
// Rotation

class RotationTest : public CAssemblyTest {
protected:
    // The base SetUp must run first, since the drop needs the loaded board and the initialised
    // object. The model's own angle of 0.25 is a value the dialog never writes, so an untouched
    // node can be told from one set to turn 0.
    void SetUp() override {
        CAssemblyTest::SetUp();
        DropAt(PutModel("r.wrl", DeviceModel("R", "R", "0 0 1 0.25")), u"R1", 0.0f, 0.0f);
        ASSERT_EQ(obj.vecDevices.size(), 1u);
        // The body is 0.04 thick, so its front lies 0.02 above the board face: 0.11 + 0.02 = 0.13.
        // The point is on the turning axis, so the pixel still hits the body after any turn.
        ASSERT_TRUE(PixelOf(0.0f, 0.0f, 0.13f, nX, nY));
    }
    LONG nX = 0, nY = 0;
};

// The chosen button gives the turn as its id minus 205, and the node gets the turn times -1.57:
// button 207 gives turn 2 and angle -3.14. Turns outside 0 to 3 open as 0. OK writes the angle
// even if nothing was changed, while Cancel leaves both turn and node alone. For a device that is
// not draggable the buttons are disabled and the answer's clicks have no effect, yet OK still
// writes the angle of the current turn.
TEST_F(RotationTest, DialogAnswerGivesTheTurnAndTheWrittenAngle) {
    const std::array<float, 4> MODEL_OWN = {0, 0, 1, 0.25f};
    const struct {
        const char* pszRow;
        int nRotation;
        bool bDraggable;
        CModalAnswer answer;
        int nChecked;  // at start
        int nAfter;
        std::array<float, 4> p4Rotation;
    } kRows[] = {
        {"OK with 180",
         0,
         true,
         {IDOK, {{205, false}, {207, true}}, {}},
         205,
         2,
         {0, 0, 1, static_cast<float>(2 * -1.57)}},
        {"OK with 90", 3, true, {IDOK, {{208, false}, {206, true}}, {}}, 208, 1, {0, 0, 1, static_cast<float>(-1.57)}},
        {"OK with 270",
         1,
         true,
         {IDOK, {{206, false}, {208, true}}, {}},
         206,
         3,
         {0, 0, 1, static_cast<float>(3 * -1.57)}},
        {"OK unchanged writes 0 again", 0, true, {IDOK, {}, {}}, 205, 0, {0, 0, 1, 0}},
        {"Cancel", 1, true, {IDCANCEL, {{206, false}, {207, true}}, {}}, 206, 1, MODEL_OWN},
        {"turn 7 opens with 0", 7, true, {IDOK, {}, {}}, 205, 0, {0, 0, 1, 0}},
        {"turn -1 opens with 0", -1, true, {IDOK, {}, {}}, 205, 0, {0, 0, 1, 0}},
        {"fixed: the choice cannot change",
         3,
         false,
         {IDOK, {{208, false}, {205, true}}, {}},
         208,
         3,
         {0, 0, 1, static_cast<float>(3 * -1.57)}},
        {"fixed, turn 2", 2, false, {IDOK, {}, {}}, 207, 2, {0, 0, 1, static_cast<float>(2 * -1.57)}},
        {"fixed, Cancel", 2, false, {IDCANCEL, {}, {}}, 207, 2, MODEL_OWN},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszRow);
        CAssembleDevice& device = obj.vecDevices[0];
        // All rows share one device, so its turn, its flag and the node's rotation are set afresh
        // here. Otherwise a row would start from what the previous one wrote.
        device.nRotation = row.nRotation;
        device.bDraggable = row.bDraggable;
        const float afOwn[4] = {0, 0, 1, 0.25f};
        ComVariant varOwn;
        ASSERT_EQ(g_FieldHelper.FloatsToVariant(&varOwn, afOwn, 4), 0);
        // The last argument 0 makes this a write; the reading helpers pass 1.
        ASSERT_EQ(g_FieldHelper.AccessSFRotation(u"rotation", device.pNode, &varOwn, 0), S_OK);

        // What the dialog showed when it opened: the recording keeps the state after the
        // answer, so the opening check is seen through a first run that changes nothing.
        ui->queModalAnswers.push_back(CModalAnswer{IDCANCEL, {}, {}});
        obj.RotateDeviceAt(nX, nY);
        const CRecordedDialog* pShown = ui->LastDialog(IDD_SETROTATION);
        ASSERT_TRUE(pShown);
        EXPECT_TRUE(pShown->bModal);
        EXPECT_EQ(pShown->hwndOwner, host.Handle());
        // Just one of the four buttons may be checked, and all four are enabled or disabled
        // together.
        for (int nId = 205; nId <= 208; ++nId) {
            EXPECT_EQ(pShown->Checked(nId), nId == row.nChecked) << nId;
            EXPECT_EQ(pShown->Enabled(nId), row.bDraggable) << nId;
        }

        // Each opening takes one queued answer, so this one must be queued after the first run has
        // used up its Cancel.
        ui->queModalAnswers.push_back(row.answer);
        obj.RotateDeviceAt(nX, nY);
        EXPECT_EQ(obj.vecDevices[0].nRotation, row.nAfter);
        // Compared exactly, which is why the table multiplies in double and then casts to float.
        EXPECT_EQ(RotationOf(obj.vecDevices[0].pNode), row.p4Rotation);
    }
}

TEST_F(RotationTest, RootThatIsNoRecordedDeviceOpensNothing) {
    // Only the scene is replaced; vecDevices still holds R1. The new box is 0.5 wide and lies
    // under the stored pixel, so the pick succeeds but its root name matches no recorded device.
    ASSERT_EQ(VrmlTestLoadScene(pEngine, AssemblyProtoText() + "Part { _object_name_ \"X@1\" children [ " +
                                             Shape("0.5 0.5 0.05") + " ] }\n"),
              S_OK);
    obj.RotateDeviceAt(nX, nY);
    EXPECT_FALSE(ui->LastDialog(IDD_SETROTATION));
}

TEST_F(RotationTest, PickThatFailsOrMissesOpensNothing) {
    VrmlTestFailCall(pEngine, u"IVrmlEngine::Pick", E_FAIL);
    obj.RotateDeviceAt(nX, nY);
    VrmlTestClearFailures(pEngine);
    LONG nOffX = 0, nOffY = 0;
    ASSERT_TRUE(PixelOf(3.5f, 3.5f, 0, nOffX, nOffY));
    obj.RotateDeviceAt(nOffX, nOffY);
    // Checked once for both calls, since a dialog opened by either would still be on record.
    EXPECT_FALSE(ui->LastDialog(IDD_SETROTATION));
    EXPECT_EQ(obj.vecDevices[0].nRotation, 0);
}

// Drives the dialog class directly, without engine or host. Cancel does not take over the changed
// buttons, so the turn stays 2 although 206 is checked; the OK that follows reads the same buttons
// and gives 206 - 205 = 1.
TEST(SetRotationDlgTest, MessageMapSendsInitOkAndCancelToTheirHandlers) {
    CRecordingUiScope ui;
    auto pRecord = std::make_shared<CRecordedDialog>();
    CRecordingDialog dlg(pRecord);
    CSetRotationDlg rotation;
    rotation.SetRotation(2, true);
    LRESULT lResult = 0;
    EXPECT_TRUE(rotation.ProcessWindowMessage(dlg, CSetRotationDlg::WM_INITDIALOG, 0, 0, lResult));
    EXPECT_EQ(lResult, TRUE);
    EXPECT_TRUE(pRecord->Checked(207));

    dlg.CheckItem(207, false);
    dlg.CheckItem(206, true);
    EXPECT_TRUE(rotation.ProcessWindowMessage(dlg, CSetRotationDlg::WM_COMMAND, IDCANCEL, 0, lResult));
    EXPECT_EQ(rotation.GetRotation(), 2);
    EXPECT_TRUE(rotation.ProcessWindowMessage(dlg, CSetRotationDlg::WM_COMMAND, IDOK, 0, lResult));
    EXPECT_EQ(rotation.GetRotation(), 1);
    // Other commands and messages go to the platform.
    EXPECT_FALSE(rotation.ProcessWindowMessage(dlg, CSetRotationDlg::WM_COMMAND, 205, 0, lResult));
    EXPECT_FALSE(rotation.ProcessWindowMessage(dlg, 0x0200, 0, 0, lResult));
}

// No init message is sent, so no button was ever checked. OK must then keep the turn passed in
// rather than fall back to 0.
TEST(SetRotationDlgTest, OkWithNothingCheckedKeepsTheTurn) {
    auto pRecord = std::make_shared<CRecordedDialog>();
    CRecordingDialog dlg(pRecord);
    CSetRotationDlg rotation;
    rotation.SetRotation(3, true);
    rotation.OnOK(dlg);
    EXPECT_EQ(rotation.GetRotation(), 3);
}

// The ids tie the template to the dialog code: 1 and 2 are the standard IDOK and IDCANCEL, and 205
// to 208 must stay consecutive in the order 0, 90, 180, 270, because the turn is counted from 205.
TEST(RotationDialogTemplateTest, TemplateHoldsTheControlsOfTheDialog) {
    const CRotationDialogTemplate& t = RotationDialogTemplate();
    EXPECT_EQ(t.nId, 111);
    EXPECT_EQ(std::u16string(t.pszCaption), u"设置旋转角度");
    EXPECT_EQ(std::u16string(t.pszFont), u"MS Shell Dlg");
    EXPECT_EQ(t.nFontPoints, 9);
    EXPECT_EQ(t.cx, 301);
    EXPECT_EQ(t.cy, 133);
    EXPECT_TRUE(t.bModalFrame && t.bCaption && t.bSystemMenu);
    const struct {
        int nId;
        ERotationItemKind eKind;
        const char16_t* pszText;
        int x, y, cx, cy;
    } kItems[] = {
        {1, ERotationItemKind::DefPushButton, u"确定", 51, 109, 50, 14},
        {2, ERotationItemKind::PushButton, u"取消", 210, 111, 50, 14},
        {205, ERotationItemKind::AutoRadioButton, u"0", 85, 45, 20, 10},
        {206, ERotationItemKind::AutoRadioButton, u"90", 131, 44, 24, 10},
        {207, ERotationItemKind::AutoRadioButton, u"180", 179, 44, 28, 10},
        {208, ERotationItemKind::AutoRadioButton, u"270", 234, 44, 28, 10},
    };
    // The six controls in the table and the label, which is checked by its position further down.
    ASSERT_EQ(t.nItems, 7);
    for (const auto& want : kItems) {
        SCOPED_TRACE(want.nId);
        const CRotationDialogItem* pItem = t.Item(want.nId);
        ASSERT_TRUE(pItem);
        EXPECT_EQ(pItem->eKind, want.eKind);
        EXPECT_EQ(std::u16string(pItem->pszText), want.pszText);
        // The extra parentheses keep the macro from splitting the braced lists at their commas.
        EXPECT_EQ((std::array<int, 4>{pItem->x, pItem->y, pItem->cx, pItem->cy}),
                  (std::array<int, 4>{want.x, want.y, want.cx, want.cy}));
    }
    const CRotationDialogItem& label = t.pItems[2];
    EXPECT_EQ(label.eKind, ERotationItemKind::Static);
    EXPECT_EQ(std::u16string(label.pszText), u"请选择旋转角度：");
    EXPECT_EQ((std::array<int, 4>{label.x, label.y, label.cx, label.cy}), (std::array<int, 4>{16, 46, 56, 8}));
    // An id that is not in the template gives null.
    EXPECT_FALSE(t.Item(300));
}

}  // namespace
