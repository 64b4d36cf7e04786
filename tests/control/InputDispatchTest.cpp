// The trainee's input as the host forwards it, on the training fixture and the real engine:
// the camera keys, the pass through the board and its flag, the weld modes of the next click,
// the rotation, and the weld points that key K puts on the terminals that wire ends touch.
// Clicks and moves go to the pixels at which the viewer sees the fixture's nodes.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "ControlTestSupport.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

// Sets an environment setting for a scope and removes it afterwards.
class CSettingScope {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the scope; the tests
    // pass literals.
    CSettingScope(const char* pszName, const std::string& strValue) : m_pszName(pszName) {
        setenv(pszName, strValue.c_str(), 1);
    }
    // Removes the setting and does not bring back a value it had before.
    ~CSettingScope() { unsetenv(m_pszName); }
    // A copy would remove the setting at its own end, while the first scope still needs it.
    CSettingScope(const CSettingScope&) = delete;
    CSettingScope& operator=(const CSettingScope&) = delete;

private:
    const char* m_pszName;
};

class InputDispatchTest : public CTrainingTest {
protected:
    CPoint3 Eye() {
        // Filled with a position that no test expects, so a failed read cannot look like a right
        // one.
        CPoint3 p3{-99, -99, -99};
        EXPECT_TRUE(VrmlTestViewerPosition(engine, p3.data()));
        return p3;
    }
    CPoint3 PickPoint() {
        CPoint3 p3{-99, -99, -99};
        ComVariant var;
        EXPECT_EQ(engine->GetPickPoint(&var), S_OK);
        g_FieldHelper.VariantToFloats(&var, p3.data(), 3);
        return p3;
    }
    // The engine's list grows over the whole test; the caller notes its size beforehand and gets
    // the durations added since.
    std::vector<LONG> MovesSince(std::size_t nBefore) {
        std::vector<LONG> vecAll = VrmlTestMoveDurations(engine);
        return std::vector<LONG>(vecAll.begin() + static_cast<long>(nBefore), vecAll.end());
    }

    void MoveTo(float x, float y, float z) {
        auto [nX, nY] = PixelOf(x, y, z);
        ASSERT_EQ(control->MouseMove(0, 0, nX, nY), S_OK);
    }
    // Button 1 is left and 2 is right; in nShift 1 stands for Shift, 2 for Ctrl and 3 for both.
    // The move comes first, so that the control knows the cursor's position when the button goes
    // down.
    void ClickAt(SHORT nButton, SHORT nShift, float x, float y, float z) {
        auto [nX, nY] = PixelOf(x, y, z);
        ASSERT_EQ(control->MouseMove(0, 0, nX, nY), S_OK);
        ASSERT_EQ(control->MouseDown(nButton, nShift, nX, nY), S_OK);
    }
    // A click at a pixel where the viewer sees nothing of the scene.
    void ClickOnNothing(SHORT nButton, SHORT nShift) {
        // Guards the tests that use this helper: if the scene ever reached this pixel, they would
        // no longer test a click on nothing.
        ASSERT_EQ(control->PickObjectName(EMPTY_X, EMPTY_Y), u"");
        ASSERT_EQ(control->MouseMove(0, 0, EMPTY_X, EMPTY_Y), S_OK);
        ASSERT_EQ(control->MouseDown(nButton, nShift, EMPTY_X, EMPTY_Y), S_OK);
    }

    // From behind the board: a wire started on terminal B1_1 with one corner under the board
    // at (-0.75, 0), and its moving end at (-0.3, 0).
    void StartWireWithACorner() {
        ClickAt(1, 2, TerminalX("B1_1"), TERMINAL_Y, BOARD_BACK_Z);
        // The same x as the terminal and y 0, so the first stretch of the wire runs straight along
        // y to the corner.
        ClickAt(1, 2, TerminalX("B1_1"), 0.0f, BOARD_BACK_Z);
        MoveTo(-0.3f, 0.0f, BOARD_BACK_Z);
        ASSERT_TRUE(control->pConnectionManage->IsCornerMode());
        ASSERT_NE(control->pConnectionManage->pCurLine, nullptr);
    }
    // Valid only while a wire is being drawn, as it goes through pCurLine. It refers to the live
    // track, so points needed after the next input must be copied.
    const std::vector<CPoint3>& Track() { return control->pConnectionManage->pCurLine->vecTrackPos; }

    static constexpr LONG EMPTY_X = 2;
    static constexpr LONG EMPTY_Y = 2;
};

bool Near(const CPoint3& a, const CPoint3& b, float fTolerance = 1e-5f) {
    // The tolerance holds for each coordinate by itself, not for the distance between the points.
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > fTolerance) return false;
    return true;
}

std::string Describe(const CPoint3& p) {
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

// ---- The camera keys -----------------------------------------------------------------------

TEST_F(InputDispatchTest, TheCameraKeysMoveTheViewerByTheirStepsAndDurations) {
    ASSERT_EQ(StartUp(), S_OK);
    // E and Q zoom over the last picked point; before any pick it is the origin.
    const struct {
        // The rows share one viewer, and each starts where the row before ended. From (0, 0, 4.2),
        // A takes x to -0.5, W takes y to 0.5, D brings x back to 0 and S brings y back to 0; the
        // second S then goes on to -0.5.
        CHAR cKey;
        bool bPickFirst;  // a mouse move over the board at (0.4, -0.2) before the key
        CPoint3 p3Eye;    // for E and Q after a pick: x and y are the pick point's
        std::vector<LONG> vecDurations;
    } kKeys[] = {
        {'E', false, {0, 0, 2.0f}, {1000}},   {' ', false, {0, 0, 4.2f}, {1000}},
        {'A', false, {-0.5f, 0, 4.2f}, {10}}, {'W', false, {-0.5f, 0.5f, 4.2f}, {10}},
        {'D', false, {0, 0.5f, 4.2f}, {10}},  {'S', false, {0, 0, 4.2f}, {10}},
        {'S', false, {0, -0.5f, 4.2f}, {10}}, {' ', false, {0, 0, 4.2f}, {1000}},
        {'E', true, {0, 0, 2.0f}, {1000}},    {' ', false, {0, 0, 4.2f}, {1000}},
        {'Q', true, {0, 0, 4.2f}, {1000}},    {' ', false, {0, 0, 4.2f}, {1000}},
    };
    for (const auto& k : kKeys) {
        SCOPED_TRACE(std::string(1, k.cKey) + (k.bPickFirst ? " after a pick" : ""));
        CPoint3 p3Expected = k.p3Eye;
        if (k.bPickFirst) {
            MoveTo(0.4f, -0.2f, 0.12f);
            CPoint3 p3Pick = PickPoint();
            // The move goes to a whole pixel, so the picked point lies merely near the one asked
            // for. The expected eye position is therefore taken from the real pick and not from
            // 0.4 and -0.2.
            ASSERT_TRUE(Near(p3Pick, {0.4f, -0.2f, 0.12f}, 0.02f)) << Describe(p3Pick);
            p3Expected[0] = p3Pick[0];
            p3Expected[1] = p3Pick[1];
        }
        std::size_t nMoves = VrmlTestMoveDurations(engine).size();
        EXPECT_EQ(control->KeyDown(k.cKey), S_OK);
        EXPECT_EQ(MovesSince(nMoves), k.vecDurations);
        EXPECT_TRUE(Near(Eye(), p3Expected)) << Describe(Eye());
    }
}

TEST_F(InputDispatchTest, LowerCaseLettersAndOtherCodesDoNothing) {
    ASSERT_EQ(StartUp(), S_OK);
    Drop(u"battery.wrl", u"B1", -0.6f, TERMINAL_Y);
    // With a save name here and an export path in the next line, a code wrongly taken for X or B
    // would leave a message or a file behind.
    control->put_SaveName(ComBstr(u"save.txt"));
    CSettingScope exportTo("WIREBAY_SCENE_EXPORT", folder.Path("export.wrl"));
    const std::vector<std::string> vecFilesBefore = folder.Names();
    host.vecMessages.clear();
    ui->vecBoxes.clear();
    const std::size_t nMoves = VrmlTestMoveDurations(engine).size();
    const CPoint3 p3Eye = Eye();
    const LONG nRedraws = VrmlTestSetRedrawCount(engine);

    // Runs over the 256 values of a signed char. The counter is an int because a CHAR can never
    // exceed 127, so the condition would never end the loop.
    for (int nCode = -128; nCode <= 127; ++nCode) {
        const CHAR c = static_cast<CHAR>(nCode);
        // Leaves out the codes in this string, capitals and the space; the small letters are
        // tested like the other codes.
        if (std::string(" ADSWEQOUIZKXB").find(c) != std::string::npos && c != 0) continue;
        SCOPED_TRACE(nCode);
        EXPECT_EQ(control->KeyDown(c), S_OK);
    }
    EXPECT_EQ(MovesSince(nMoves), std::vector<LONG>{});
    EXPECT_TRUE(Near(Eye(), p3Eye));
    EXPECT_FALSE(control->boardSwitch.bVirtual);
    // The board must still be shown, so none of the codes switched its visibility.
    EXPECT_EQ(Int32Field(control->boardSwitch.pBoard, BOARD_FIELD_VISIBILITY), 1);
    EXPECT_EQ(VrmlTestSetRedrawCount(engine), nRedraws);  // no automatic welding
    EXPECT_EQ(folder.Names(), vecFilesBefore);            // no save, no export
    EXPECT_TRUE(host.vecMessages.empty());
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(InputDispatchTest, KeyOTurnsTheViewToTheBackOfTheBoard) {
    ASSERT_EQ(StartUp(), S_OK);
    const std::size_t nMoves = VrmlTestMoveDurations(engine).size();
    EXPECT_EQ(control->KeyDown('O'), S_OK);
    // The distance from the board is the same as in the front view, on the other side of it. The
    // orientation is half a turn about the y axis, with 3.14 as the angle.
    EXPECT_TRUE(Near(Eye(), {0, 0, -4.2f}));
    float afOrientation[4] = {0, 0, 0, 0};
    ASSERT_TRUE(VrmlTestViewerOrientation(engine, afOrientation));
    EXPECT_NEAR(afOrientation[0], 0.0f, 1e-5f);
    EXPECT_NEAR(afOrientation[1], 1.0f, 1e-5f);
    EXPECT_NEAR(afOrientation[2], 0.0f, 1e-5f);
    EXPECT_NEAR(afOrientation[3], 3.14f, 1e-5f);
    // The viewer is placed there directly: no move with a duration is recorded, unlike for the
    // other camera keys.
    EXPECT_EQ(MovesSince(nMoves), std::vector<LONG>{});
}

TEST_F(InputDispatchTest, KeyXSavesIntoTheWorkingFolderAndKeyBExportsTheScene) {
    PlaceTheCircuit();
    control->put_SaveName(ComBstr(u"save.txt"));
    host.vecMessages.clear();
    EXPECT_EQ(control->KeyDown('X'), S_OK);
    EXPECT_EQ(host.TextsOf(WM_CIRCUIT_ASSEMBLESAVED), std::vector<std::u16string>{u"save.txt"});
    std::optional<std::vector<std::u16string>> vecLines = ReadTextLines(folder.U16("save.txt"), TextEncoding::OneByte);
    ASSERT_TRUE(vecLines);
    ASSERT_EQ(vecLines->size(), 3u);
    EXPECT_EQ((*vecLines)[0].substr(0, 10), u"Device:B1;");

    CSettingScope exportTo("WIREBAY_SCENE_EXPORT", folder.Path("export.wrl"));
    EXPECT_EQ(control->KeyDown('B'), S_OK);
    // A second engine loads the exported file, which shows that it is a complete scene without
    // comparing its text.
    ComPtr<IVrmlEngine> pOther = CreateVrmlEngine();
    ASSERT_EQ(VrmlTestLoadScene(pOther, ReadRaw(folder.Path("export.wrl"))), S_OK);
}

// ---- The pass through the board and its flag ----------------------------------------------

TEST_F(InputDispatchTest, KeyIPassesThroughTheBoardInCornerModeAndMovesThenFollowTheOtherFace) {
    PlaceTheCircuit();
    // Outside corner mode key I changes nothing.
    EXPECT_EQ(control->KeyDown('I'), S_OK);
    EXPECT_FALSE(control->bThroughBoard);

    StartWireWithACorner();
    // A copy, because the pass and the moves after it change the track this point comes from.
    const CPoint3 p3Corner = Track()[1];
    EXPECT_EQ(control->KeyDown('I'), S_OK);
    EXPECT_TRUE(control->bThroughBoard);
    ASSERT_EQ(Track().size(), 7u);  // start, corner, the pass's five points
    // The wire was drawn on the back face; after the pass its end lies at the level of the front.
    EXPECT_NEAR(Track().back()[2], WIRE_LEVEL_FRONT, 1e-6f);

    // The next move goes to the pass: a stub 0.04 long from the hole towards the cursor.
    MoveTo(-0.3f, 0.0f, BOARD_BACK_Z);
    ASSERT_EQ(Track().size(), 7u);
    // The last but one point is the end of the stub. The corner is at x -0.75 and the cursor at
    // -0.3 on the same y, so the stub ends near x -0.71.
    const CPoint3& p3Stub = Track()[5];
    EXPECT_NEAR(std::hypot(p3Stub[0] - p3Corner[0], p3Stub[1] - p3Corner[1]), 0.04f, 1e-3f);
    EXPECT_GT(p3Stub[0], p3Corner[0]);

    // Z undoes the pass and clears the flag.
    EXPECT_EQ(control->KeyDown('Z'), S_OK);
    EXPECT_FALSE(control->bThroughBoard);
    EXPECT_LT(Track().size(), 7u);
}

TEST_F(InputDispatchTest, GetThroughBoardPassesWithoutTheFlagSoMovesKeepThePlainRouting) {
    PlaceTheCircuit();
    StartWireWithACorner();
    const CPoint3 p3Corner = Track()[1];
    EXPECT_EQ(control->getThroughBoard(), S_OK);
    EXPECT_FALSE(control->bThroughBoard);
    ASSERT_EQ(Track().size(), 7u);
    MoveTo(-0.3f, 0.0f, BOARD_BACK_Z);
    // The plain routing leaves the hole's points where the pass put them.
    EXPECT_NEAR(Track()[5][0], p3Corner[0], 1e-5f);
    EXPECT_NEAR(Track()[5][1], p3Corner[1], 1e-5f);
}

TEST_F(InputDispatchTest, TheFlagIsClearedByZAndByRightOrModifiedLeftClicksOnANamedObject) {
    const struct {
        const char* pszWhat;
        // Zero means that the case is a click described by the next three fields.
        char cKey;  // a key instead of a click
        SHORT nButton;
        SHORT nShift;
        bool bOnNothing;
        bool bStillSet;
    } kCases[] = {
        {"key Z", 'Z', 0, 0, false, false},
        {"key z", 'z', 0, 0, false, true},
        {"right click on a terminal", 0, 2, 0, false, false},
        {"Shift and left click on a terminal", 0, 1, 1, false, false},
        {"Ctrl and left click on a terminal", 0, 1, 2, false, false},
        {"Shift, Ctrl and left click on a terminal", 0, 1, 3, false, false},
        {"plain left click on a terminal", 0, 1, 0, false, true},
        {"Ctrl and right click on a terminal", 0, 2, 2, false, false},
        {"right click on nothing", 0, 2, 0, true, true},
        {"Shift and left click on nothing", 0, 1, 1, true, true},
    };
    // On a named object the right button clears the flag with or without Ctrl, while the left one
    // needs Shift or Ctrl. A click on nothing leaves it set, and so does a small z. The circuit is
    // built anew for each case, because the inputs change the wire and the flag.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        PlaceTheCircuit();
        StartWireWithACorner();
        ASSERT_EQ(control->KeyDown('I'), S_OK);
        ASSERT_TRUE(control->bThroughBoard);
        if (c.cKey)
            EXPECT_EQ(control->KeyDown(c.cKey), S_OK);
        else if (c.bOnNothing)
            ClickOnNothing(c.nButton, c.nShift);
        else
            ClickAt(c.nButton, c.nShift, TerminalX("R1_1"), TERMINAL_Y, BOARD_BACK_Z);
        EXPECT_EQ(control->bThroughBoard, c.bStillSet);
        Restart();
    }
}

TEST_F(InputDispatchTest, AClickOnNothingReachesNoWiring) {
    PlaceTheCircuit();
    StartWireWithACorner();
    // The number is kept, not the track: the clicks below also move the mouse to the empty pixel,
    // and even that must not add or remove a point.
    const std::size_t nPoints = Track().size();
    ClickOnNothing(1, 1);
    ClickOnNothing(2, 0);
    ASSERT_NE(control->pConnectionManage->pCurLine, nullptr);
    EXPECT_EQ(Track().size(), nPoints);
    // The wire still being drawn is already in the list, so one entry is the state before and
    // after the clicks.
    EXPECT_EQ(control->pConnectionManage->listLine.size(), 1u);
    EXPECT_TRUE(control->pConnectionManage->IsCornerMode());
}

// ---- Picking -------------------------------------------------------------------------------

TEST_F(InputDispatchTest, PickingNamesTheObjectOrTerminalUnderTheCursor) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    const struct {
        const char* pszWhat;
        CPoint3 p3At;
        // For the terminals the test asks merely that some object is named, since the exact name
        // there is not its concern.
        const char16_t* pszObject;  // null: any non-empty name
        const char16_t* pszTerminal;
    } kCases[] = {
        {"terminal B1_2", {TerminalX("B1_2"), TERMINAL_Y, BOARD_BACK_Z}, nullptr, u"B1_2"},
        {"terminal L1_1", {TerminalX("L1_1"), TERMINAL_Y, BOARD_BACK_Z}, nullptr, u"L1_1"},
        // Between B1_2 and R1_1, under no terminal.
        {"the wire", {-0.3f, TERMINAL_Y, -0.1f}, u"WireLine", u""},
        {"the bare board", {0.0f, -0.8f, BOARD_BACK_Z}, u"", u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        auto [nX, nY] = PixelOf(c.p3At[0], c.p3At[1], c.p3At[2]);
        std::u16string strObject = control->PickObjectName(nX, nY);
        if (c.pszObject)
            EXPECT_EQ(strObject, c.pszObject);
        else
            EXPECT_NE(strObject, u"");
        EXPECT_EQ(control->PickTerminalName(nX, nY), c.pszTerminal);
    }
    // A pixel with nothing behind it gives the same empty name as the bare board, so the name does
    // not tell the two apart. A weld click does: it makes a solder point on the board and none
    // here.
    EXPECT_EQ(control->PickObjectName(EMPTY_X, EMPTY_Y), u"");
    EXPECT_EQ(control->PickTerminalName(EMPTY_X, EMPTY_Y), u"");
}

TEST_F(InputDispatchTest, PickingATerminalFixesItsDevice) {
    PlaceTheCircuit();
    ASSERT_TRUE(control->pAssembleObj->vecDevices[2].bDraggable);
    auto [nX, nY] = PixelOf(TerminalX("L1_2"), TERMINAL_Y, BOARD_BACK_Z);
    // More than a question: naming a terminal also fixes the device it belongs to. L1 was dropped
    // third, so it is index 2, and the call turns its bDraggable off while B1 keeps its own.
    EXPECT_EQ(control->PickTerminalName(nX, nY), u"L1_2");
    EXPECT_FALSE(control->pAssembleObj->vecDevices[2].bDraggable);
    EXPECT_TRUE(control->pAssembleObj->vecDevices[0].bDraggable);
}

// ---- The weld modes and the rotation --------------------------------------------------------

TEST_F(InputDispatchTest, AddWeldModeWeldsTheTerminalUnderTheNextClickAndFallsBack) {
    PlaceTheCircuit();
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    ClickAt(1, 0, TerminalX("R1_2"), TERMINAL_Y, BOARD_BACK_Z);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u"R1_2"});
    // The mode lasts for one click, and setOperationMode must be called again for another weld.
    EXPECT_EQ(control->nWorkMode, WORKMODE_NORMAL);
    // The next click is a plain one again.
    ClickAt(1, 0, TerminalX("L1_1"), TERMINAL_Y, BOARD_BACK_Z);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u"R1_2"});

    // A weld click on the bare board makes a plain solder point where the board was hit.
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    ClickAt(1, 0, 0.0f, -0.8f, BOARD_BACK_Z);
    // A solder point away from the terminals has an empty name, and it joins the end of the list.
    EXPECT_EQ(WeldNames(), (std::vector<std::u16string>{u"R1_2", u""}));
    const CWeldPoint& weld = control->pAssembleObj->vecWeldPoints.back();
    EXPECT_NEAR(weld.fX, 0.0f, 0.02f);
    EXPECT_NEAR(weld.fY, -0.8f, 0.02f);
    // x and y come from the picked pixel and so are compared with a tolerance; z is the fixed
    // level of back welds and must match exactly.
    EXPECT_EQ(weld.fZ, WELD_Z_BACK);
    EXPECT_EQ(control->nWorkMode, WORKMODE_NORMAL);
}

TEST_F(InputDispatchTest, AWeldClickOnNothingMakesNoWeldAndStillFallsBack) {
    PlaceTheCircuit();
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    // This weld leaves a picked point behind in the engine. If the click on nothing took that old
    // point, a second weld would appear here.
    ClickAt(1, 0, TerminalX("B1_1"), TERMINAL_Y, BOARD_BACK_Z);
    ASSERT_EQ(WeldNames(), std::vector<std::u16string>{u"B1_1"});

    // Where nothing is hit there is no point to weld at.
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    ClickOnNothing(1, 0);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u"B1_1"});
    EXPECT_EQ(control->nWorkMode, WORKMODE_NORMAL);

    // The same for the delete mode: the click finds no weld, so B1_1 stays, and the mode is still
    // used up.
    ASSERT_EQ(control->DeleteWeld(), S_OK);
    ClickOnNothing(1, 0);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u"B1_1"});
    EXPECT_EQ(control->nWorkMode, WORKMODE_NORMAL);
}

TEST_F(InputDispatchTest, DeleteWeldRemovesTheWeldUnderTheNextClickAndFallsBack) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    ASSERT_EQ(WeldNames(), (std::vector<std::u16string>{u"B1_1", u"R1_1"}));
    // Copied, because the click takes the element out of the vector while its position and node
    // are needed afterwards.
    const CWeldPoint weld = control->pAssembleObj->vecWeldPoints[1];
    ASSERT_EQ(control->DeleteWeld(), S_OK);
    ClickAt(1, 0, weld.fX, weld.fY, weld.fZ);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u"B1_1"});
    EXPECT_EQ(control->nWorkMode, WORKMODE_NORMAL);
    const std::vector<std::u16string> vecRoot = RootNames(engine);
    // The weld must leave the scene as well as the list, or its node would still be drawn.
    EXPECT_EQ(std::count(vecRoot.begin(), vecRoot.end(), NodeName(weld.pNode)), 0);
}

TEST_F(InputDispatchTest, CtrlAndRightClickTurnsTheDeviceUnlessAWeldModeTakesTheClick) {
    PlaceTheCircuit();
    // Counts the rotation dialogs by their template number, since vecDialogs also holds the other
    // dialogs the control has opened.
    auto RotationDialogs = [&] {
        return std::count_if(ui->vecDialogs.begin(), ui->vecDialogs.end(),
                             [](const auto& d) { return d->nTemplateId == 111; });
    };
    // Queued before the click, because the dialog is modal and takes its answer while the click is
    // still being handled. Cancel leaves the device unturned.
    ui->queModalAnswers.push_back(CModalAnswer{IDCANCEL, {}, {}});
    ClickAt(2, 2, TerminalX("R1_1"), TERMINAL_Y, BOARD_BACK_Z);
    EXPECT_EQ(RotationDialogs(), 1);
    // Right clicks without Ctrl, or with Shift as well, are no rotation.
    ClickAt(2, 0, TerminalX("R1_1"), TERMINAL_Y, BOARD_BACK_Z);
    ClickAt(2, 3, TerminalX("R1_1"), TERMINAL_Y, BOARD_BACK_Z);
    EXPECT_EQ(RotationDialogs(), 1);
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    // The same click that opened the dialog above now makes a weld: a weld mode is looked at
    // before the rotation, and it accepts the right button too.
    ClickAt(2, 2, TerminalX("R1_1"), TERMINAL_Y, BOARD_BACK_Z);
    EXPECT_EQ(RotationDialogs(), 1);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u"R1_1"});
}

TEST_F(InputDispatchTest, OutsideAssemblyModeTheMouseDoesNothing) {
    ASSERT_EQ(StartUp(MODE_OPERATE), S_OK);
    Drop(u"battery.wrl", u"B1", -0.6f, TERMINAL_Y);
    host.vecMessages.clear();
    const std::size_t nDialogs = ui->vecDialogs.size();
    // The view has not been turned here, so the pixel is worked out for the front side of the
    // board.
    auto [nX, nY] = PixelOf(TerminalX("B1_1"), TERMINAL_Y, 0.12f);
    control->setOperationMode(WORKMODE_ADDWELD);
    EXPECT_EQ(control->MouseMove(0, 0, nX, nY), S_OK);
    EXPECT_EQ(control->MouseDown(1, 2, nX, nY), S_OK);
    EXPECT_EQ(control->MouseDown(2, 2, nX, nY), S_OK);
    EXPECT_TRUE(host.vecMessages.empty());
    EXPECT_TRUE(control->pAssembleObj->vecWeldPoints.empty());
    EXPECT_TRUE(control->pConnectionManage->listLine.empty());
    // The click did not use up the weld mode, so it was turned away before the part that handles
    // the modes.
    EXPECT_EQ(control->nWorkMode, WORKMODE_ADDWELD);
    EXPECT_EQ(ui->vecDialogs.size(), nDialogs);  // no rotation dialog
}

// ---- Automatic welding ----------------------------------------------------------------------

TEST_F(InputDispatchTest, AutomaticWeldsGoOnEveryTerminalAWireEndTouchesOncePerTerminal) {
    const struct {
        const char* pszWhat;
        // Pairs of wire ends; only x and y are used, because DrawBackWire takes no z.
        std::vector<std::pair<CPoint3, CPoint3>> vecWires;
        std::vector<std::u16string> vecWelds;
    } kCases[] = {
        {"one wire with one end on a terminal", {{{TerminalX("R1_2"), TERMINAL_Y, 0}, {0.2f, -0.6f, 0}}}, {u"R1_2"}},
        {"a terminal touched by two wires",
         {{{TerminalX("B1_1"), TERMINAL_Y, 0}, {TerminalX("R1_1"), TERMINAL_Y, 0}},
          {{TerminalX("R1_1"), TERMINAL_Y, 0}, {TerminalX("L1_1"), TERMINAL_Y, 0}}},
         {u"B1_1", u"R1_1", u"L1_1"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        PlaceTheCircuit();
        // In the first case the second end lies on the free board at (0.2, -0.6) and gets no weld.
        // In the second case both wires end on R1_1, which is welded once.
        for (const auto& [p3From, p3To] : c.vecWires) DrawBackWire(p3From[0], p3From[1], p3To[0], p3To[1]);
        ASSERT_EQ(control->pConnectionManage->listLine.size(), c.vecWires.size());
        const LONG nRedraws = VrmlTestRedrawCount(engine);
        EXPECT_EQ(control->AutoCreateWeldNode(), S_OK);
        EXPECT_EQ(WeldNames(), c.vecWelds);
        EXPECT_EQ(VrmlTestRedrawState(engine), 1);
        // Drawing is on again at the end and was switched once more than before, so the welding
        // does not switch it anew for each weld.
        EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);
        // Each weld stands at its terminal's sensor, and the device can no longer be dragged.
        for (const CWeldPoint& weld : control->pAssembleObj->vecWeldPoints) {
            EXPECT_NEAR(weld.fX, TerminalX(U16ToUtf8(weld.bstrName.Str())), 0.01f);
            EXPECT_NEAR(weld.fY, TERMINAL_Y, 0.01f);
        }
        for (const CAssembleDevice& device : control->pAssembleObj->vecDevices) {
            // The first two characters of a weld name are the device: R1_2 belongs to R1. This
            // holds for the fixture's two-character names.
            bool bWelded = std::any_of(c.vecWelds.begin(), c.vecWelds.end(),
                                       [&](const std::u16string& s) { return s.substr(0, 2) == device.strName; });
            EXPECT_EQ(device.bDraggable, !bWelded) << U16ToUtf8(device.strName);
        }
        // Again: the welds are made anew, not doubled.
        EXPECT_EQ(control->KeyDown('K'), S_OK);
        EXPECT_EQ(WeldNames(), c.vecWelds);

        Restart();
    }
}

TEST_F(InputDispatchTest, AutomaticWeldsWithoutWiresRemoveEveryWeldAndWithoutTerminalsKeepThem) {
    PlaceTheCircuit();
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    ClickAt(1, 0, TerminalX("B1_1"), TERMINAL_Y, BOARD_BACK_Z);
    ASSERT_EQ(control->pAssembleObj->vecWeldPoints.size(), 1u);
    // Taken now, because the node can no longer be reached through the list once the welds are
    // gone.
    const std::u16string strWeldNode = NodeName(control->pAssembleObj->vecWeldPoints[0].pNode);
    LONG nRedraws = VrmlTestRedrawCount(engine);
    EXPECT_EQ(control->AutoCreateWeldNode(), S_OK);
    // The weld set by hand goes too: the welding clears the list first, and without wire ends it
    // has nothing to put back.
    EXPECT_TRUE(control->pAssembleObj->vecWeldPoints.empty());
    std::vector<std::u16string> vecRoot = RootNames(engine);
    EXPECT_EQ(std::count(vecRoot.begin(), vecRoot.end(), strWeldNode), 0);
    EXPECT_EQ(VrmlTestRedrawState(engine), 1);
    EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);

    // A board without components has no terminal sensors: the welds stay as they are.
    Restart();
    ASSERT_EQ(StartUp(), S_OK);
    ViewFromBehind();
    ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
    ClickAt(1, 0, 0.0f, -0.8f, BOARD_BACK_Z);
    ASSERT_EQ(WeldNames(), std::vector<std::u16string>{u""});
    nRedraws = VrmlTestRedrawCount(engine);
    // Without terminal sensors the welding gives up before it clears the list, so the solder point
    // stays. Drawing is still switched on once on this way out.
    EXPECT_EQ(control->AutoCreateWeldNode(), S_OK);
    EXPECT_EQ(WeldNames(), std::vector<std::u16string>{u""});
    EXPECT_EQ(VrmlTestRedrawState(engine), 1);
    EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);
}

TEST_F(InputDispatchTest, AutomaticWeldsWithoutTheMemberObjectsOnlyResumeDrawing) {
    // The engine, but no InitFunc: neither the assembly object nor the wiring is there.
    ASSERT_EQ(control->putEngineDisp(engine), S_OK);
    // Noted after the engine is set, so that the one switch expected below belongs to the welding.
    const LONG nRedraws = VrmlTestRedrawCount(engine);
    // Must succeed without the two objects: it reads no weld or wire list, and it still has to
    // leave the engine drawing.
    EXPECT_EQ(control->AutoCreateWeldNode(), S_OK);
    EXPECT_EQ(VrmlTestRedrawState(engine), 1);
    EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);
    EXPECT_TRUE(host.vecMessages.empty());
}

}  // namespace
