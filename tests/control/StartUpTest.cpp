// Start-up: the engine, InitFunc with its member objects, camera and home view, InitProto with
// the key help, the boards, the schematic, the validator and the control-logic component, the
// board models from their bounds, and the switch between the two boards.
#include "ControlTestSupport.h"
#include "platform/vrml/VrmlTestHooks.h"

namespace {

class StartUpTest : public CControlTest {};

TEST_F(StartUpTest, InitFuncBindsTheHostAndMakesTheMemberObjectsCameraAndHomeView) {
    // The engine has to be set before InitFunc, which hands it on to the objects it makes.
    control->putEngineDisp(engine);
    ASSERT_EQ(control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY), S_OK);
    EXPECT_EQ(control->hHostWnd, host.Handle());
    EXPECT_EQ(control->nMode, MODE_ASSEMBLY);
    ASSERT_TRUE(control->pAssembleObj);
    EXPECT_EQ(control->pAssembleObj->pEngine, engine);
    EXPECT_EQ(control->pAssembleObj->hOwnerWnd, host.Handle());
    EXPECT_EQ(control->pAssembleObj->nMode, MODE_ASSEMBLY);
    ASSERT_TRUE(control->pConnectionManage);
    EXPECT_EQ(control->pConnectionManage->pEngine, engine);
    EXPECT_EQ(control->pConnectionManage->nLanguage, 0);
    EXPECT_EQ(control->sceneManage.pEngine, engine);

    // The report dialog: made once, hidden, owned by the host window.
    ASSERT_EQ(ui->vecDialogs.size(), 1u);
    EXPECT_EQ(ui->vecDialogs[0]->nTemplateId, 110);
    EXPECT_EQ(ui->vecDialogs[0]->hwndOwner, host.Handle());
    // The dialog is made with the control but stays hidden and modeless until there is something
    // to show.
    EXPECT_FALSE(ui->vecDialogs[0]->bVisible);
    EXPECT_FALSE(ui->vecDialogs[0]->bModal);

    ASSERT_TRUE(control->pCameraService);
    // Starts at zero so that the expected eye position cannot be there unless the engine wrote it.
    float afEye[3] = {0, 0, 0};
    ASSERT_TRUE(VrmlTestViewerPosition(engine, afEye));
    EXPECT_EQ(std::vector<float>(afEye, afEye + 3), (std::vector<float>{0, 0, 4.2f}));
    // The home view is the eye position that the engine's viewer has at InitFunc: both are (0, 0,
    // 4.2).
    EXPECT_EQ(control->p3HomePos, (CPoint3{0, 0, 4.2f}));
    EXPECT_EQ(control->p3WeldBox, (CPoint3{0.2f, 0.2f, -0.080000184f}));
    EXPECT_TRUE(host.vecMessages.empty());
}

TEST_F(StartUpTest, VersionWrittenBeforeInitFuncReachesTheWiring) {
    control->putEngineDisp(engine);
    // The wiring object does not exist yet, so the control has to keep the language and pass it on
    // when InitFunc makes the object; 'E' becomes 1, against 0 without a version.
    control->put_Version('E');
    control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY);
    EXPECT_EQ(control->pConnectionManage->nLanguage, 1);
}

TEST_F(StartUpTest, InitFuncTwiceKeepsOneDialogAndReplacesTheObjects) {
    control->putEngineDisp(engine);
    control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY);
    // These plain pointers serve for comparison only. After the second InitFunc the first two
    // point to destroyed objects and must not be followed.
    CAssembleObj* pFirstAssembly = control->pAssembleObj.get();
    CConnectionManage* pFirstWiring = control->pConnectionManage.get();
    CValidateInfDlg* pDialog = control->pValidateInfDlg.get();
    ASSERT_EQ(control->InitFunc(host.HandleAsLong(), MODE_OPERATE), S_OK);
    // The new objects are made while the old ones still live, so they cannot share an address.
    EXPECT_NE(control->pAssembleObj.get(), pFirstAssembly);
    EXPECT_NE(control->pConnectionManage.get(), pFirstWiring);
    EXPECT_EQ(control->pAssembleObj->nMode, MODE_OPERATE);
    EXPECT_EQ(control->pValidateInfDlg.get(), pDialog);
    EXPECT_EQ(ui->vecDialogs.size(), 1u);
    // The same pointer would not be enough by itself: the window behind it must not have been
    // destroyed either.
    EXPECT_TRUE(ui->vecDialogs[0]->bAlive);
}

TEST_F(StartUpTest, WithoutACameraServiceTheCameraStaysEmptyAndKeysRefuse) {
    // A service provider that gives no camera.
    VrmlTestFailCall(engine, u"IServiceProvider::QueryService", E_NOINTERFACE);
    control->putEngineDisp(engine);
    ASSERT_EQ(control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY), S_OK);
    EXPECT_FALSE(control->pCameraService);
    // With no camera to ask, the home view keeps its zeros; InitFunc still succeeds and the rest
    // of the control is made.
    EXPECT_EQ(control->p3HomePos, (CPoint3{0, 0, 0}));
    EXPECT_EQ(control->KeyDown('A'), S_FALSE);
}

TEST_F(StartUpTest, InitProtoInAssemblyModeLoadsTheBoardsTheSchematicAndTheValidator) {
    LONG nRedraws = 0;
    control->putEngineDisp(engine);
    // The file name is also the name under which the schematic is asked for, last in the list of
    // requests below.
    control->put_FileName(ComBstr(u"training.txt"));
    control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY);
    control->PutCurPath(ComBstr(folder.Folder()), ComBstr(u"scene.wrl"));
    // Read after InitFunc and just before InitProto, so that the count at the end covers InitProto
    // alone.
    nRedraws = VrmlTestRedrawCount(engine);
    ASSERT_EQ(control->InitProto(ComBstr(folder.U16(TRAINING_PROTOS))), S_OK);

    ASSERT_EQ(ui->vecBoxes.size(), 1u);
    EXPECT_EQ(ui->vecBoxes[0].hwndOwner, host.Handle());
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"提示"));
    EXPECT_EQ(ui->vecBoxes[0].uType, MB_OK);
    EXPECT_EQ(
        ui->vecBoxes[0].strText,
        u"快捷键'U': 实现板的虚线显示 \n快捷键'O': 切换到背面视角\n空格: 切换到正面视角 \n快捷键'I': 实现线穿过板");

    // The order is fixed: the board, the dashed board, then the schematic.
    EXPECT_EQ(host.Requests(),
              (std::vector<std::u16string>{u"quorvel_board.wrl", u"quorvel_Virtualboard.wrl", u"training.txt"}));
    ASSERT_TRUE(control->boardSwitch.pBoard);
    ASSERT_TRUE(control->boardSwitch.pVirtualBoard);
    EXPECT_EQ(Vec3Field(control->boardSwitch.pBoard, u"translation"), (CPoint3{0, 0, 0.02f}));
    // Both boards are loaded at once, and the dashed one waits hidden until key U shows it.
    EXPECT_EQ(Int32Field(control->boardSwitch.pVirtualBoard, u"visbility"), 0);
    EXPECT_EQ(control->vecElements.size(), 3u);
    EXPECT_EQ(control->vecSchematicGroups.size(), 3u);
    // As many messages as there are schematic elements, three of each.
    EXPECT_EQ(host.TextsOf(WM_CIRCUIT_SETFAULT).size(), 3u);
    EXPECT_TRUE(control->pValidator);
    // The folder given to PutCurPath reaches the assembly object as its model path, so PutCurPath
    // has to come before InitProto.
    EXPECT_EQ(control->pAssembleObj->strModelPath, folder.Folder());
    EXPECT_TRUE(control->pControlLogic);

    // Drawing was suspended once and resumed with a redraw.
    EXPECT_EQ(VrmlTestRedrawState(engine), 1);
    EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);
}

TEST_F(StartUpTest, OnlyAssemblyModeShowsTheKeyHelpAndLoadsBoardsSchematicAndValidator) {
    const struct {
        LONG nMode;
        bool bAssembly;
    } kModes[] = {{MODE_ASSEMBLY, true},
                  {MODE_OPERATE, false},
                  {MODE_OPERATE_WIRED, false},
                  {MODE_NOAUTOMATION, false},
                  {7, false}};
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.nMode);
        // A new control per mode, on the same engine and host; members left from the mode before
        // would spoil the checks for absence.
        control = std::make_unique<CWirebayMain>();
        host.vecMessages.clear();
        ui->vecBoxes.clear();
        ASSERT_EQ(StartUp(m.nMode), S_OK);
        EXPECT_EQ(control->nMode, m.nMode);
        EXPECT_EQ(ui->vecBoxes.size(), m.bAssembly ? 1u : 0u);
        EXPECT_EQ(host.Requests().size(), m.bAssembly ? 3u : 0u);
        EXPECT_EQ(static_cast<bool>(control->boardSwitch.pBoard), m.bAssembly);
        EXPECT_EQ(static_cast<bool>(control->pValidator), m.bAssembly);
        EXPECT_EQ(control->vecElements.empty(), !m.bAssembly);
        // In every mode: the prototypes and the control-logic component.
        EXPECT_TRUE(control->sceneManage.FindProto(u"_part_"));
        EXPECT_TRUE(control->pControlLogic);
        // Outside assembly mode the final check has no validator and does nothing.
        host.vecMessages.clear();
        // The return value is S_OK with or without a validator; only the messages to the host tell
        // the two apart.
        EXPECT_EQ(control->ValidateFinally(), S_OK);
        EXPECT_EQ(host.Validations().empty(), !m.bAssembly);
    }
}

TEST_F(StartUpTest, APrototypeLibraryThatDoesNotLoadGivesSFalseAndDrawingResumes) {
    // Well-formed VRML in plain text: it is refused for not being enciphered, not for a fault in
    // its content.
    WriteRaw(folder.Path("plain.wrl"), "#VRML V2.0 utf8\nPROTO P [] { Group {} }\n");
    const struct {
        const char* pszWhy;
        std::string strFile;
    } kCases[] = {{"missing", "missing.wrl"}, {"not enciphered", "plain.wrl"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhy);
        control = std::make_unique<CWirebayMain>();
        host.vecMessages.clear();
        ui->vecBoxes.clear();
        control->putEngineDisp(engine);
        control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY);
        control->PutCurPath(ComBstr(folder.Folder()), nullptr);
        LONG nRedraws = VrmlTestRedrawCount(engine);
        // InitProto stops at the library, so the steps that would follow are left out. Drawing
        // still has to resume, or the view would stay frozen.
        EXPECT_EQ(control->InitProto(ComBstr(folder.U16(c.strFile))), S_FALSE);
        EXPECT_EQ(VrmlTestRedrawState(engine), 1);
        EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);
        // No key help of the control, no boards, schematic, validator or control logic.
        for (const auto& box : ui->vecBoxes) EXPECT_NE(box.strText, KEYHELP_TEXT);
        EXPECT_TRUE(host.Requests().empty());
        EXPECT_FALSE(control->pValidator);
        EXPECT_FALSE(control->pControlLogic);
    }
}

TEST_F(StartUpTest, WithoutTheControlLogicComponentItsPointerStaysEmpty) {
    // Has to come before StartUp, which is when the component is created.
    CoRevokeClass(CLSID_ControlLogic);
    ASSERT_EQ(StartUp(), S_OK);
    EXPECT_FALSE(control->pControlLogic);
    EXPECT_TRUE(control->pValidator);
    EXPECT_EQ(control->SwitchToControlLogic(), S_OK);
    // The flag follows the call and not the component: both switches answer S_OK and flip it while
    // the pointer is empty.
    EXPECT_TRUE(control->bControlLogic);
    EXPECT_EQ(control->SwitchToConnection(), S_OK);
    EXPECT_FALSE(control->bControlLogic);
}

TEST_F(StartUpTest, TheBoardIsPlacedFromItsBounds) {
    // A board whose box starts at (1.0, 2.0, 0.5) in its own coordinates.
    WriteRaw(folder.Path("quorvel_board.wrl"),
             "#VRML V2.0 utf8\n"
             "DEF Shifted _board_ { _object_name_ \"board\" children [\n"
             "  Transform { translation 1 2 0.5 children Shape { geometry Box { size 4 3 0.2 } } } ] }\n");
    ASSERT_EQ(StartUp(), S_OK);
    ASSERT_TRUE(control->boardSwitch.pBoard);
    // The board's offset is taken away from the target (0, 0, 0.02): x = 0 - 1, y = 0 - 2, z =
    // 0.02 - 0.5 = -0.48. The fixture's own board needs only the 0.02.
    EXPECT_EQ(Vec3Field(control->boardSwitch.pBoard, u"translation"), (CPoint3{-1.0f, -2.0f, 0.02f - 0.5f}));
    EXPECT_EQ(Vec3Field(control->boardSwitch.pBoard, u"translation")[2], -0.48f);
}

TEST_F(StartUpTest, TheHostDecidesWhichBoardIsLoadedAndUnderWhichName) {
    // A copy of the dashed board under another name, so the object name inside tells which file
    // was really read.
    WriteRaw(folder.Path("other_board.wrl"), ReadRaw(ControlDataPath("training/quorvel_Virtualboard.wrl")));
    const struct {
        const char* pszWhy;
        LONG nAnswer;
        bool bReplace;
        bool bLoaded;
    } kCases[] = {{"answer 1", 1, false, true},
                  {"answer 0", 0, false, false},
                  {"answer 2", 2, false, false},
                  {"answer -1", -1, false, false},
                  {"answer 1 with another name", 1, true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhy);
        control = std::make_unique<CWirebayMain>();
        // Overwritten on each pass, whereas a replacement name from an earlier case would stay, so
        // that map is cleared.
        host.mapAnswers[u"quorvel_board.wrl"] = c.nAnswer;
        host.mapReplaceNames.clear();
        if (c.bReplace) host.mapReplaceNames[u"quorvel_board.wrl"] = u"other_board.wrl";
        ASSERT_EQ(StartUp(), S_OK);
        // Only the answer 1 loads a board; 2 and -1 count as a refusal just like 0.
        ASSERT_EQ(static_cast<bool>(control->boardSwitch.pBoard), c.bLoaded);
        if (c.bLoaded) {
            ComBstr bstrName;
            g_FieldHelper.AccessSFString(u"_object_name_", control->boardSwitch.pBoard, bstrName.GetAddress(), 1);
            EXPECT_EQ(bstrName.Str(), c.bReplace ? u"dashed board" : u"board");
        }
        // The answers are kept by file name, so refusing the one board leaves the other untouched.
        EXPECT_TRUE(control->boardSwitch.pVirtualBoard);
        // The schematic is read whatever the host answers.
        EXPECT_EQ(control->vecElements.size(), 3u);
    }
}

TEST_F(StartUpTest, KeyUSwitchesBetweenTheTwoBoards) {
    ASSERT_EQ(StartUp(), S_OK);
    IVrmlNode* pReal = control->boardSwitch.pBoard;
    IVrmlNode* pDashed = control->boardSwitch.pVirtualBoard;
    // The pointers are plain and stay good because the switch goes on holding both nodes; a toggle
    // writes their fields and does not exchange them.
    ASSERT_TRUE(pReal && pDashed);
    EXPECT_EQ(control->KeyDown('U'), S_OK);
    EXPECT_TRUE(control->boardSwitch.bVirtual);
    EXPECT_EQ(Int32Field(pReal, u"visbility"), 0);
    EXPECT_EQ(Int32Field(pDashed, u"visbility"), 1);
    EXPECT_EQ(control->KeyDown('U'), S_OK);
    EXPECT_FALSE(control->boardSwitch.bVirtual);
    EXPECT_EQ(Int32Field(pReal, u"visbility"), 1);
    EXPECT_EQ(Int32Field(pDashed, u"visbility"), 0);
    // True needs both boards to be there and to take the write, as the next test shows with one of
    // them missing.
    EXPECT_TRUE(control->boardSwitch.Toggle());
}

TEST_F(StartUpTest, WithOneBoardTheToggleWritesTheBoardThatIsThere) {
    host.mapAnswers[u"quorvel_board.wrl"] = 0;
    ASSERT_EQ(StartUp(), S_OK);
    ASSERT_FALSE(control->boardSwitch.pBoard);
    IVrmlNode* pDashed = control->boardSwitch.pVirtualBoard;
    ASSERT_TRUE(pDashed);
    // The result is false because the real board is missing, yet the dashed one is written and the
    // state flips. Callers cannot take false to mean that nothing changed.
    EXPECT_FALSE(control->boardSwitch.Toggle());
    EXPECT_TRUE(control->boardSwitch.bVirtual);
    EXPECT_EQ(Int32Field(pDashed, u"visbility"), 1);
    EXPECT_FALSE(control->boardSwitch.Toggle());
    EXPECT_EQ(Int32Field(pDashed, u"visbility"), 0);

    // A board without the field, or none at all: the toggle fails and still flips.
    CBoardSwitch boards;
    // A Transform has no visbility field, so here the write fails on a node that exists.
    boards.pBoard = FirstNode(engine, "Transform {}");
    EXPECT_FALSE(boards.Toggle());
    EXPECT_TRUE(boards.bVirtual);
    // With neither board the state still flips, so the flag tells which board is wanted and not
    // which one is seen.
    CBoardSwitch empty;
    EXPECT_FALSE(empty.Toggle());
    EXPECT_TRUE(empty.bVirtual);
}

TEST_F(StartUpTest, PutCurPathKeepsBothTextsAndANullTextEmptiesThem) {
    // Works on a control that has had no InitFunc: the texts are only stored.
    ASSERT_EQ(control->PutCurPath(ComBstr(u"/work/"), ComBstr(u"scene.wrl")), S_OK);
    EXPECT_EQ(control->bstrCurPath.Str(), u"/work/");
    EXPECT_EQ(control->bstrSceneFile.Str(), u"scene.wrl");
    // Null empties the stored text and does not mean "leave as it is", so a caller changing only
    // the path has to pass the scene file again.
    ASSERT_EQ(control->PutCurPath(nullptr, nullptr), S_OK);
    EXPECT_EQ(control->bstrCurPath.Str(), u"");
    EXPECT_EQ(control->bstrSceneFile.Str(), u"");
}

}  // namespace
