// The control object: its values at construction, the property accessors, the record of the
// live control, what it does before it has an engine, and its destruction.
#include "ControlTestSupport.h"

namespace {

// Adds nothing to CControlTest, whose constructor already makes the control. No test here calls
// StartUp, so each one meets the control without an engine unless it hands one over itself.
class ControlObjectTest : public CControlTest {};

TEST_F(ControlObjectTest, ANewControlHoldsItsStartingValuesAndIsTheLiveControl) {
    EXPECT_EQ(g_pMainControl, control.get());
    EXPECT_EQ(control->nMode, 0);
    EXPECT_FALSE(control->pEngine);
    EXPECT_TRUE(control->bChineseVersion);
    EXPECT_FALSE(control->pAssembleObj);
    EXPECT_FALSE(control->pConnectionManage);
    EXPECT_FALSE(control->pValidateInfDlg);
    EXPECT_FALSE(control->pValidator);
    EXPECT_FALSE(control->pCameraService);
    EXPECT_EQ(control->nWorkMode, WORKMODE_NORMAL);
    EXPECT_EQ(control->p3WeldBox, (CPoint3{0, 0, 0}));
    EXPECT_EQ(control->p3HomePos, (CPoint3{0, 0, 0}));
    EXPECT_FALSE(control->boardSwitch.bVirtual);
    EXPECT_FALSE(control->boardSwitch.pBoard);
    EXPECT_EQ(control->nChaseStep, 0);
    EXPECT_FALSE(control->bChaseStarted);
    EXPECT_TRUE(control->bChaseForward);
    EXPECT_EQ(control->nChaseTimerId, 0u);
    // The loop covers the array whatever its length, so a lamp slot added later has to start out
    // empty as well.
    for (const auto& pLamp : control->pLamps) EXPECT_FALSE(pLamp);
    // Nothing is loaded and no engine call is made.
    EXPECT_TRUE(host.vecMessages.empty());
    EXPECT_TRUE(ui->vecDialogs.empty());
}

// The character is a view of bChineseVersion: 'C' stands for true and 'E' for false. The unknown
// characters are tried while the flag is false, so a setter that took everything except 'E' for
// 'C' would fail here.
TEST_F(ControlObjectTest, VersionReadsCAndEAndOtherCharactersChangeNothing) {
    CHAR c = 0;
    ASSERT_EQ(control->get_Version(&c), S_OK);
    EXPECT_EQ(c, 'C');
    EXPECT_EQ(control->put_Version('E'), S_OK);
    control->get_Version(&c);
    EXPECT_EQ(c, 'E');
    EXPECT_FALSE(control->bChineseVersion);
    EXPECT_EQ(control->put_Version('X'), S_OK);
    control->get_Version(&c);
    EXPECT_EQ(c, 'E');
    EXPECT_EQ(control->put_Version('c'), S_OK);  // only the capital counts
    control->get_Version(&c);
    EXPECT_EQ(c, 'E');
    EXPECT_EQ(control->put_Version('C'), S_OK);
    EXPECT_TRUE(control->bChineseVersion);
    EXPECT_EQ(control->get_Version(nullptr), E_POINTER);
}

using TextGetter = HRESULT (CWirebayMain::*)(BSTR*);
using TextPutter = HRESULT (CWirebayMain::*)(BSTR);
// The accessors are held as member pointers so that one loop body can run the same checks on each
// property. A new text property needs just a row in the table below.
struct CTextProperty {
    const char* pszName;
    TextGetter get;
    TextPutter put;
    bool bKeepsNull;  // an automation string: a null text reads back null
};
const CTextProperty kTextProperties[] = {
    {"FileName", &CWirebayMain::get_FileName, &CWirebayMain::put_FileName, false},
    {"UserID", &CWirebayMain::get_UserID, &CWirebayMain::put_UserID, false},
    {"UserType", &CWirebayMain::get_UserType, &CWirebayMain::put_UserType, false},
    {"SaveName", &CWirebayMain::get_SaveName, &CWirebayMain::put_SaveName, false},
    {"PageID", &CWirebayMain::get_PageID, &CWirebayMain::put_PageID, false},
    {"WebRoot", &CWirebayMain::get_WebRoot, &CWirebayMain::put_WebRoot, true},
    {"WebServer", &CWirebayMain::get_WebServer, &CWirebayMain::put_WebServer, true},
};

TEST_F(ControlObjectTest, TextPropertiesReadBackWhatWasWrittenAsAFreshCopy) {
    for (const auto& p : kTextProperties) {
        SCOPED_TRACE(p.pszName);
        CWirebayMain& c = *control;
        // The address 0x1 is no valid string, so the getter has to treat the parameter as pure
        // output: reading or freeing the old value would crash.
        BSTR bstrRead = reinterpret_cast<BSTR>(0x1);  // cleared first
        ASSERT_EQ((c.*p.get)(&bstrRead), S_OK);
        // Never written: empty, and null for an automation string.
        EXPECT_EQ(bstrRead == nullptr, p.bKeepsNull);
        // SysStringLen gives 0 for a null string too, so this line holds for both kinds of
        // property, and SysFreeString accepts null in the same way.
        EXPECT_EQ(SysStringLen(bstrRead), 0u);
        SysFreeString(bstrRead);

        ComBstr bstrWritten(u"电路 a.wrl");
        ASSERT_EQ((c.*p.put)(bstrWritten), S_OK);
        // Both copies stay allocated until they have been compared. If the first were freed before
        // the second read, the allocator could hand out the same address again and the pointer
        // check would prove nothing.
        BSTR bstrFirst = nullptr, bstrSecond = nullptr;
        (c.*p.get)(&bstrFirst);
        (c.*p.get)(&bstrSecond);
        EXPECT_EQ(BstrToU16(bstrFirst), u"电路 a.wrl");
        // The caller owns what a getter returns and frees it, so handing out the pointer that was
        // written would lead to a double free with bstrWritten.
        EXPECT_NE(bstrFirst, bstrWritten.Get());
        EXPECT_NE(bstrFirst, bstrSecond);
        SysFreeString(bstrFirst);
        SysFreeString(bstrSecond);

        // An empty text is kept apart from a null one only by the automation strings.
        ASSERT_EQ((c.*p.put)(ComBstr(u"")), S_OK);
        (c.*p.get)(&bstrRead);
        EXPECT_NE(bstrRead, nullptr);
        EXPECT_EQ(SysStringLen(bstrRead), 0u);
        SysFreeString(bstrRead);
        // Writing null after an empty text separates the two kinds: WebRoot and WebServer go back
        // to null, while the others still return an allocated string of length 0.
        ASSERT_EQ((c.*p.put)(nullptr), S_OK);
        (c.*p.get)(&bstrRead);
        EXPECT_EQ(bstrRead == nullptr, p.bKeepsNull);
        EXPECT_EQ(SysStringLen(bstrRead), 0u);
        SysFreeString(bstrRead);

        EXPECT_EQ((c.*p.get)(nullptr), E_POINTER);
    }
}

TEST_F(ControlObjectTest, WebPortReadsBackWhatWasWritten) {
    // Starts at 5 so that the 0 read next must have been written by the getter.
    LONG n = 5;
    ASSERT_EQ(control->get_WebPort(&n), S_OK);
    EXPECT_EQ(n, 0);
    // A negative port comes back unchanged, so the setter does no range check.
    ASSERT_EQ(control->put_WebPort(-8080), S_OK);
    control->get_WebPort(&n);
    EXPECT_EQ(n, -8080);
    EXPECT_EQ(control->get_WebPort(nullptr), E_POINTER);
}

TEST_F(ControlObjectTest, OperationModeIsStoredWithItsSign) {
    // The SHORT is widened to LONG with its sign. Going through an unsigned type would turn -1
    // into 65535 and -32768 into 32768.
    const struct {
        SHORT nGiven;
        LONG nStored;
    } kCases[] = {{1, 1}, {3, 3}, {-1, -1}, {-32768, -32768}, {0, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nGiven);
        EXPECT_EQ(control->setOperationMode(c.nGiven), S_OK);
        EXPECT_EQ(control->nWorkMode, c.nStored);
    }
    // DeleteWeld writes the same field as setOperationMode, so whichever is called last decides
    // the work mode.
    EXPECT_EQ(control->DeleteWeld(), S_OK);
    EXPECT_EQ(control->nWorkMode, WORKMODE_DELETEWELD);
}

TEST_F(ControlObjectTest, BeforeTheEngineNothingIsMadeAndOnlyKeyDownRefuses) {
    // These are the calls of StartUp without putEngineDisp before them. They report S_OK although
    // they set nothing up, so a host can't tell from the result that the engine was missing.
    EXPECT_EQ(control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY), S_OK);
    EXPECT_EQ(control->PutCurPath(ComBstr(folder.Folder()), nullptr), S_OK);
    EXPECT_EQ(control->InitProto(ComBstr(folder.U16(TRAINING_PROTOS))), S_OK);
    EXPECT_EQ(control->nMode, 0);
    // The window handle passed to InitFunc is dropped, not kept for later, so InitFunc has to be
    // called again once an engine is there.
    EXPECT_EQ(control->hHostWnd, nullptr);
    EXPECT_FALSE(control->pAssembleObj);
    EXPECT_FALSE(control->pConnectionManage);
    EXPECT_FALSE(control->pValidateInfDlg);
    EXPECT_FALSE(control->pValidator);
    EXPECT_FALSE(control->pControlLogic);

    EXPECT_EQ(control->MouseMove(0, 0, 10, 10), S_OK);
    EXPECT_EQ(control->MouseDown(2, 2, 10, 10), S_OK);
    EXPECT_EQ(control->AutoCreateWeldNode(), S_OK);
    EXPECT_EQ(control->ReadConnections(), S_OK);
    EXPECT_EQ(control->ValidateFinally(), S_OK);
    // S_FALSE is a success code: SUCCEEDED is true for it, and a caller has to compare with S_OK
    // to notice that KeyDown or SaveConnections did nothing.
    EXPECT_EQ(control->KeyDown('A'), S_FALSE);
    EXPECT_EQ(control->KeyDown(' '), S_FALSE);
    EXPECT_EQ(control->SaveConnections(), S_FALSE);
    // The forwarders without their objects.
    EXPECT_EQ(control->DelElementSelected(), S_OK);
    EXPECT_EQ(control->DragElementFromList(ComBstr(u"a.wrl"), ComBstr(u"R1"), 1, 2), S_OK);
    EXPECT_EQ(control->PutCableLib(MakeScriptArray({u"1"})), S_OK);
    EXPECT_EQ(control->PutCableSubLib(MakeScriptArray({u"1"})), S_OK);
    EXPECT_EQ(control->SelectLine(3), S_OK);
    EXPECT_EQ(control->getThroughBoard(), S_OK);
    EXPECT_TRUE(host.vecMessages.empty());
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_TRUE(ui->vecDialogs.empty());
}

TEST_F(ControlObjectTest, AnObjectWithoutTheEngineInterfaceLeavesTheEngineEmpty) {
    ASSERT_EQ(control->putEngineDisp(engine), S_OK);
    EXPECT_TRUE(control->pEngine);
    // A script array is a dispatch object, but no engine.
    ComVariant varArray = MakeScriptArray({u"x"});
    // The result is S_OK even though the object is no engine, and the engine held before is let go
    // rather than kept.
    ASSERT_EQ(control->putEngineDisp(varArray.pdispVal), S_OK);
    EXPECT_FALSE(control->pEngine);
    // A real engine is set again first, otherwise the null call would find the pointer already
    // empty and show nothing.
    ASSERT_EQ(control->putEngineDisp(engine), S_OK);
    ASSERT_EQ(control->putEngineDisp(nullptr), S_OK);
    EXPECT_FALSE(control->pEngine);
    EXPECT_EQ(control->InitFunc(host.HandleAsLong(), MODE_ASSEMBLY), S_OK);
    EXPECT_FALSE(control->pAssembleObj);
}

TEST_F(ControlObjectTest, DestroyingAControlThatNeverStartedEndsNormallyAndClearsTheRecord) {
    // Destroys the control inside the test so that its effects can be checked. The fixture's
    // pointer is then null, which its own teardown accepts.
    control.reset();
    EXPECT_EQ(g_pMainControl, nullptr);
    EXPECT_TRUE(ui->vecDialogs.empty());
}

TEST_F(ControlObjectTest, ASecondControlTakesTheRecordAndKeepsItWhenTheFirstGoes) {
    auto pSecond = std::make_unique<CWirebayMain>();
    EXPECT_EQ(g_pMainControl, pSecond.get());
    // The destructor may clear g_pMainControl only while it still points to the object being
    // destroyed. An unconditional clear would leave null here although the second control is
    // alive.
    control.reset();
    EXPECT_EQ(g_pMainControl, pSecond.get());
    pSecond.reset();
    EXPECT_EQ(g_pMainControl, nullptr);
}

TEST_F(ControlObjectTest, TheTwoMembersWithoutEffectKeepOnlyTheirValue) {
    EXPECT_EQ(control->SetV(2.5f), S_OK);
    // 2.5 has an exact float representation, so comparing with == is reliable.
    EXPECT_EQ(control->fSetV, 2.5f);
    EXPECT_EQ(control->SetElementElectricInfo(ComBstr(u"R1"), 1, 2, 3, 4), S_OK);
    EXPECT_TRUE(host.vecMessages.empty());
}

}  // namespace
