// The oscilloscope in the real engine: placing by "$200", its four events, the double
// measurement of a probe move, its own search and its display writes.
#include <stdexcept>

#include "tests/instruments/InstrumentTestSupport.h"

namespace {

// Plain function pointers carry no test state, so the callbacks below read their answers from this
// one global and count their calls in it. The defaults give a reading that displays as 5 V, AC,
// with frequency 80: the false in third place becomes the "@AC" suffix.
struct CScopeScript {
    COscilloscopeReading reading{5, 80, false};
    // Raised before the callback can throw, so a failed measurement counts as well.
    int nMeasures = 0;
    bool bThrow = false;
    int nProbeCalls = 0;
    bool bProbeAnswer = true;
    int nDigitOption = -1;  // written by the measure callback when not -1
};
CScopeScript g_scope;

// Returns a fresh heap copy of the scripted reading and keeps no pointer to it, so ownership
// passes to the caller and a test may change g_scope.reading between measurements.
COscilloscopeReading* ScriptedScopeMeasure(COscilloscope* pScope, int nMode) {
    ++g_scope.nMeasures;
    EXPECT_EQ(nMode, 0);
    if (g_scope.bThrow) throw std::runtime_error("no reading");
    // Writes to the dial while the measurement is still running, which lets a test see whether
    // such a write lands before or after the display.
    if (g_scope.nDigitOption >= 0) pScope->SetDigitOption(g_scope.nDigitOption);
    return new COscilloscopeReading(g_scope.reading);
}

// The pick arrives with a reference that the callback must give back. It may also be null, hence
// the test before Release.
bool ScriptedScopeProbe(CInstrument*, IVrmlPickInfo* pPick) {
    if (pPick) pPick->Release();
    ++g_scope.nProbeCalls;
    return g_scope.bProbeAnswer;
}

// The dial fields that the log records, each as "name=value" in the order of writing. A write to a
// field missing here would go unseen by the tests that compare whole logs.
const std::vector<std::u16string> DIAL_WRITES = {u"red",         u"black",    u"Set_V", u"frequency",
                                                 u"digitOption", u"Baseline", u"reset"};

class OscilloscopeTest : public InstrumentTestBase {
protected:
    // The base must run first because it supplies pEngine. The fixed time of 7.25 is what later
    // appears as "reset=7.25", so the log can be compared exactly.
    void SetUp() override {
        InstrumentTestBase::SetUp();
        g_scope = CScopeScript{};
        VrmlTestSetTime(pEngine, 7.25);
    }
    // The log stops listening before the scopes leave the scene, and the script is reset last,
    // while no scope of this test is in the scene any more.
    void TearDown() override {
        if (pLog) pLog->Unwatch();
        for (auto& pScope : vecScopes) pScope->RemoveFromScene();
        g_scope = CScopeScript{};
    }

    // Turns a board point into a pixel and loads the model there. The measure callback is set only
    // after Load has returned. vecScopes holds a reference, so the raw pointer handed back stays
    // valid for the rest of the test.
    COscilloscope* LoadScope(const CBoardPoint& where = {1.5f, -1.5f, 0.1f}, EModelForm eForm = EModelForm::Plain) {
        auto pScope = MakeCom<COscilloscope>();
        auto [x, y] = PixelOf(pEngine, where);
        EXPECT_EQ(pScope->Load(x, y, PutModel(folder, "oscilloscope.wrl", eForm), pEngine), 0);
        pScope->pfnMeasure = ScriptedScopeMeasure;
        vecScopes.push_back(pScope);
        return pScope;
    }
    // Call this after LoadScope: it needs the dial node, and starting late keeps writes made
    // during loading out of the log.
    void WatchDial(COscilloscope* pScope) {
        pLog = MakeCom<CFieldLog>();
        pLog->Watch(pScope->pDialNode, DIAL_WRITES);
    }
    // Needs WatchDial first, since pLog is null until then. It returns a copy, so a test may cut
    // entries out of the result without changing the log.
    std::vector<std::string> Writes() const { return pLog->vecEntries; }

    std::vector<ComPtr<COscilloscope>> vecScopes;
    ComPtr<CFieldLog> pLog;
};

// What one measurement writes with the default script: 5 as text with six decimals and "@AC", then
// the frequency 80, then the engine time as reset.
const std::vector<std::string> ONE_DISPLAY = {"Set_V=5.000000@AC", "frequency=80", "reset=7.25"};

TEST_F(OscilloscopeTest, LoadPlacesTheModelByItsPlaceNodeAndAdvisesFourEvents) {
    for (EModelForm eForm : {EModelForm::Plain, EModelForm::Gzip, EModelForm::Enciphered}) {
        SCOPED_TRACE(Describe(eForm));
        const CBoardPoint drop = {1.5f, -1.5f, 0.1f};
        auto [x, y] = PixelOf(pEngine, drop);
        ComPtr<IVrmlNodeArray> pHits;
        // Picks before the model is loaded, so that the ray meets the bare board and not the
        // oscilloscope. GetPickPoint then yields the point from which the expected translation is
        // worked out.
        ASSERT_EQ(pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf()), S_OK);
        ComVariant varPick;
        ASSERT_EQ(pEngine->GetPickPoint(&varPick), S_OK);
        float af[3];
        ASSERT_EQ(g_FieldHelper.VariantToFloats(&varPick, af, 3), S_OK);

        COscilloscope* pScope = LoadScope(drop, eForm);
        EXPECT_TRUE(IsSameObject(pScope->pPlaceNode, Named(pEngine, u"$200")));
        EXPECT_TRUE(IsSameObject(pScope->pDialNode, Named(pEngine, u"OS_Dial")));
        EXPECT_TRUE(pScope->pResultNode);
        // The x of the pick is always 0; z is lifted by 1.
        EXPECT_EQ(ReadVec3(pScope->pPlaceNode, u"translation"), (std::vector<float>{0, af[1], af[2] + 1.0f}));
        EXPECT_EQ(pScope->AdviceCount(), 4u);
        EXPECT_TRUE(ui->vecBoxes.empty());
        // Takes the model out so that the next form starts from the board alone. TearDown calls
        // RemoveFromScene again on the same object, so a repeated removal has to be tolerated.
        pScope->RemoveFromScene();
    }
}

TEST_F(OscilloscopeTest, PlacingOverNothingOrWithoutPlaceNodeLeavesTheModelWhereItIs) {
    COscilloscope* pScope = LoadScope({5.0f, 3.5f, 0.1f});  // beside the board
    // These are the coordinates written in the model file. The pick found nothing, so no
    // translation was set.
    EXPECT_EQ(ReadVec3(pScope->pPlaceNode, u"translation"), (std::vector<float>{3, -1.5f, 0.3f}));
    auto [x, y] = PixelOf(pEngine, {0.0f, 0.0f, 0.1f});
    // The place node was still found during Load, so a later placement over the board succeeds.
    EXPECT_TRUE(pScope->PlaceAt(x, y));

    // A model without "$200": loaded, not placed, and no message.
    std::string strText = FixtureText("oscilloscope.wrl");
    // Both names take nine characters with their spaces, and only the name changes, so the rest of
    // the model stays intact.
    strText.replace(strText.find("DEF $200 "), 9, "DEF P201 ");
    WriteBytes(folder.Path("no-place.wrl"), TextBytes(strText));
    ComPtr<IVrmlEngine> pFresh = CreateVrmlEngine();  // one that never saw a "$200"
    VrmlTestSetViewport(pFresh, 800, 600);
    ASSERT_EQ(VrmlTestLoadScene(pFresh, FixtureText("board.wrl")), S_OK);
    auto pOther = MakeCom<COscilloscope>();
    EXPECT_EQ(pOther->Load(x, y, folder.U16("no-place.wrl"), pFresh), 0);
    EXPECT_FALSE(pOther->pPlaceNode);
    EXPECT_EQ(ReadVec3(Named(pFresh, u"P201"), u"translation"), (std::vector<float>{3, -1.5f, 0.3f}));
    EXPECT_FALSE(pOther->PlaceAt(x, y));
    // Advising the events does not depend on the place node: all four are still heard.
    EXPECT_EQ(pOther->AdviceCount(), 4u);
    EXPECT_TRUE(ui->vecBoxes.empty());
    // This scope was made without LoadScope and is not in vecScopes, so TearDown would not remove
    // it.
    pOther->RemoveFromScene();
}

TEST_F(OscilloscopeTest, AProbeMoveMeasuresTwiceAndWritesTheDisplayTwice) {
    COscilloscope* pScope = LoadScope();
    pScope->pfnRedProbe = ScriptedScopeProbe;
    pScope->pfnBlackProbe = ScriptedScopeProbe;
    WatchDial(pScope);
    const CBoardPoint p = AimAt(R3_1);
    ASSERT_EQ(DragProbe(pEngine, u"OS_RedProbe", p), S_OK);
    EXPECT_EQ(g_scope.nProbeCalls, 1);
    EXPECT_EQ(g_scope.nMeasures, 2);
    std::vector<float> vecRed = ReadVec3(pScope->pDialNode, u"red");
    ASSERT_EQ(vecRed.size(), 3u);
    // set_red: p - eye with 0.03 (single precision) added to y, before any contact is sought.
    EXPECT_FLOAT_EQ(vecRed[0], p.x);
    // The constant is the float 0.03 widened to double. The sum is formed in double and only then
    // narrowed, so the expected value is rounded the same way.
    EXPECT_FLOAT_EQ(vecRed[1], static_cast<float>(static_cast<double>(p.y) + 0.029999999329447746));
    EXPECT_FLOAT_EQ(vecRed[2], p.z - 10.0f);
    std::vector<std::string> vecWrites = Writes();
    ASSERT_FALSE(vecWrites.empty());
    EXPECT_EQ(vecWrites[0].substr(0, 4), "red=");
    // The probe vector was checked above by number. Without it the rest must be exactly two
    // displays of three writes.
    vecWrites.erase(vecWrites.begin());
    std::vector<std::string> vecTwice = ONE_DISPLAY;
    vecTwice.insert(vecTwice.end(), ONE_DISPLAY.begin(), ONE_DISPLAY.end());
    EXPECT_EQ(vecWrites, vecTwice);

    // The black probe the same way, through its own slot.
    pLog->vecEntries.clear();
    ASSERT_EQ(DragProbe(pEngine, u"OS_BlackProbe", AimAt(R3_2)), S_OK);
    EXPECT_EQ(g_scope.nProbeCalls, 2);
    EXPECT_EQ(g_scope.nMeasures, 4);
    ASSERT_FALSE(Writes().empty());
    EXPECT_EQ(Writes()[0].substr(0, 6), "black=");
    // One probe vector and two displays of three writes: 1 + 2 * 3 = 7.
    EXPECT_EQ(Writes().size(), 7u);
}

// Fires the dial's event directly, with no drag, no probe callback and no contact set. One
// measurement and one display remain, against two of each for a real drag.
TEST_F(OscilloscopeTest, AProbeEventWithoutPickStillMeasuresOnce) {
    COscilloscope* pScope = LoadScope();
    WatchDial(pScope);
    const float afPoint[3] = {0, 0, 0};
    ComVariant varPoint;
    g_FieldHelper.FloatsToVariant(&varPoint, afPoint, 3);
    ASSERT_EQ(VrmlTestFireEvent(pScope->pDialNode, u"red_box", varPoint), S_OK);
    EXPECT_EQ(g_scope.nMeasures, 1);
    EXPECT_EQ(Writes(), ONE_DISPLAY);
}

TEST_F(OscilloscopeTest, PowerMeasuresOnlyWithBothContactsAndTheDigitOptionAlways) {
    COscilloscope* pScope = LoadScope();
    WatchDial(pScope);
    ASSERT_EQ(Press(pEngine, u"OS_Power"), S_OK);
    // With only the red contact known, the second press still measures nothing.
    pScope->strRedPoint = u"R3_1";
    ASSERT_EQ(Press(pEngine, u"OS_Power"), S_OK);
    EXPECT_EQ(g_scope.nMeasures, 0);
    EXPECT_TRUE(Writes().empty());

    pScope->strBlackPoint = u"R3_2";
    ASSERT_EQ(Press(pEngine, u"OS_Power"), S_OK);
    EXPECT_EQ(g_scope.nMeasures, 1);
    EXPECT_EQ(Writes(), ONE_DISPLAY);

    pLog->vecEntries.clear();
    // Empties one contact again, to show that the digit option measures in a state where the power
    // button would not.
    pScope->strRedPoint.clear();
    ComVariant varOption(3);
    ASSERT_EQ(VrmlTestFireEvent(pScope->pDialNode, u"digitOption_out", varOption), S_OK);
    EXPECT_EQ(g_scope.nMeasures, 2);
    EXPECT_EQ(Writes(), ONE_DISPLAY);

    ComVariant varSeven(7);
    // A direct call with no event object and 0 as its last argument is accepted but measures
    // nothing: the count stays at 2.
    EXPECT_EQ(pScope->OnEventOut(nullptr, &varSeven, 0), S_OK);
    EXPECT_EQ(g_scope.nMeasures, 2);
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// No probe callback is set here, so the scope looks for the contact itself. The name is what
// stands before "@operate" in _object_name_, less a "_group" ending: "R2_group@operate" gives
// "R2".
TEST_F(OscilloscopeTest, OwnSearchClearsTheMovedContactWhereverItFindsNoMark) {
    // Two marked hits along one ray: the last decides, "_group" goes.
    auto pNodes =
        NodesFromText(pEngine,
                      "PROTO E_Pin [ exposedField SFString _object_name_ \"\" exposedField MFNode children [] "
                      "exposedField SFVec3f translation 0 0 0 ] { Transform { translation IS translation "
                      "children [ Shape { geometry Box { size 0.1 0.1 0.1 } } Group { children IS children } "
                      "] } }\n"
                      "DEF Outer E_Pin { _object_name_ \"U1_3@operate\" translation 2 1.2 0.15 children [ "
                      "E_Pin { _object_name_ \"R2_group@operate\" } ] }\n");
    ComPtr<IVrmlNodeCollection> pRoot;
    pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf());
    // The inner pin has no translation of its own, so both boxes lie at 2 1.2 0.15 and a single
    // ray passes through both marks.
    ASSERT_EQ(pRoot->Add(pNodes, VrmlPosition(0)), S_OK);

    const struct {
        const char* pszWhere;
        CBoardPoint target;
        std::u16string strAfter;
    } cases[] = {
        {"marked", NE555_3, u"NE555_3"},
        {"two marks, the last decides", {2, 1.2f, 0.15f}, u"R2"},
        {"no mark", BARE_BOARD, u""},
        {"a ray that hits nothing", OFF_BOARD, u""},
    };
    COscilloscope* pScope = LoadScope();
    for (bool bRed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(bRed ? "red: " : "black: ") + c.pszWhere);
            // Both contacts start with different names. An empty result then proves that the
            // contact was cleared, and the other name proves that the opposite probe was left
            // alone.
            pScope->strRedPoint = u"K_1";
            pScope->strBlackPoint = u"K_2";
            ASSERT_EQ(DragProbe(pEngine, bRed ? u"OS_RedProbe" : u"OS_BlackProbe", AimAt(c.target)), S_OK);
            EXPECT_EQ(bRed ? pScope->strRedPoint : pScope->strBlackPoint, c.strAfter);
            EXPECT_EQ(bRed ? pScope->strBlackPoint : pScope->strRedPoint, bRed ? u"K_2" : u"K_1");
        }
    }
    // Without a viewpoint there is no ray: the contact stays.
    pScope->strRedPoint = u"K_1";
    VrmlTestFailCall(pEngine, u"IVrmlEngine::GetViewpointObject", E_FAIL);
    ASSERT_EQ(DragProbe(pEngine, u"OS_RedProbe", AimAt(BARE_BOARD)), S_OK);
    VrmlTestClearFailures(pEngine);
    EXPECT_EQ(pScope->strRedPoint, u"K_1");
}

// The exception must not leave the scope: the press still returns S_OK, the user gets one box, and
// neither a reading nor a display write follows.
TEST_F(OscilloscopeTest, AMeasureCallbackThatFailsShowsItsBoxAndNoReading) {
    COscilloscope* pScope = LoadScope();
    WatchDial(pScope);
    g_scope.bThrow = true;
    // Both contacts are needed, or the power button would not reach the callback at all.
    pScope->strRedPoint = u"R3_1";
    pScope->strBlackPoint = u"R3_2";
    ASSERT_EQ(Press(pEngine, u"OS_Power"), S_OK);
    EXPECT_EQ(pScope->pReading, nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"万用表测量值错误"});
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"警告"));
    ExpectBoxesOwnerless();
    EXPECT_TRUE(Writes().empty());
}

TEST_F(OscilloscopeTest, TheSettersWriteTheDialAndReportTheirFailures) {
    COscilloscope* pScope = LoadScope();
    WatchDial(pScope);
    EXPECT_EQ(pScope->SetV(1.25f, true), S_OK);
    pScope->SetFrequency(30);
    pScope->SetDigitOption(1);
    pScope->SetBaseline(5.0f);
    // The voltage goes out as text with six decimals, and true selects "@DC". The other three
    // fields are numbers.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"Set_V=1.250000@DC", "frequency=30", "digitOption=1", "Baseline=5"}));
    EXPECT_TRUE(ui->vecBoxes.empty());

    // Failures are injected per interface and not per field, so frequency and digit option share
    // IVrmlSFInt32::Set and are told apart by their box text.
    const struct {
        const char* pszCall;
        std::function<void()> fnSet;
        const char16_t* pszBox;
    } cases[] = {
        {"IVrmlSFString::Set", [&] { pScope->SetV(1, false); }, u"设置电压值失败"},
        {"IVrmlSFInt32::Set", [&] { pScope->SetFrequency(2); }, u"波形频率设置失败"},
        {"IVrmlSFInt32::Set", [&] { pScope->SetDigitOption(2); }, u"波形输入失败"},
        {"IVrmlSFFloat::Set", [&] { pScope->SetBaseline(0); }, u"波形振幅设置失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.pszBox));
        ui->vecBoxes.clear();
        VrmlTestFailCall(pEngine, Utf8ToU16(c.pszCall), E_FAIL);
        c.fnSet();
        // Clears the failure within each pass, or it would still be active for the next setter.
        VrmlTestClearFailures(pEngine);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.pszBox});
        EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"警告"));
        ExpectBoxesOwnerless();
    }

    // Without a dial only the voltage is tried, and so reported.
    ui->vecBoxes.clear();
    // SetV returns E_FAIL and shows its box without a dial, while the other three return silently.
    // Four calls therefore leave one box.
    pScope->pDialNode.Reset();
    EXPECT_EQ(pScope->SetV(1, false), E_FAIL);
    pScope->SetFrequency(1);
    pScope->SetDigitOption(1);
    pScope->SetBaseline(1);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"设置电压值失败"});
}

// The callback writes digitOption=1 before it returns its reading, so that entry precedes the
// display. Only one display follows: the write made inside does not start another measurement.
TEST_F(OscilloscopeTest, ReadingsWrittenInsideTheMeasurementComeBeforeTheDisplay) {
    COscilloscope* pScope = LoadScope();
    WatchDial(pScope);
    g_scope.nDigitOption = 1;
    ComVariant varOption(0);
    ASSERT_EQ(VrmlTestFireEvent(pScope->pDialNode, u"digitOption_out", varOption), S_OK);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"digitOption=1", "Set_V=5.000000@AC", "frequency=80", "reset=7.25"}));
}

TEST_F(OscilloscopeTest, TopNodesOtherThanResultLeaveTheDial) {
    ComPtr<IVrmlNodeArray> pNodes = NodesFromText(
        pEngine,
        "PROTO C [ exposedField SFString _object_name_ \"\" exposedField MFNode children [] ] { Group { children IS "
        "children } }\n"
        "C { _object_name_ \"result\" children [ Group { } ] }\n"
        "C { _object_name_ \"result\" }\n"
        "C { _object_name_ \"Result\" children [ Group { } ] }\n"
        "Group { }\n");
    // A result of 0 means that the node was taken as the dial's holder, and 1 that it was not. A
    // "result" without children and a node without _object_name_ each show a box, while "Result"
    // is passed over silently because case matters.
    const struct {
        int nNode;
        int nResult;
        const char16_t* pszBox;
    } cases[] = {
        {0, 0, nullptr},
        {1, 1, u"获取表盘节点失败!"},
        {2, 1, nullptr},
        {3, 1, u"获取新加的节点的值失败!"},
    };
    // This scope is never loaded, since ClassifyNode needs only the node it is given.
    auto pScope = MakeCom<COscilloscope>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nNode);
        ui->vecBoxes.clear();
        ComPtr<IVrmlNode> pNode;
        ASSERT_EQ(pNodes->Item(c.nNode, pNode.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(pScope->ClassifyNode(pNode), c.nResult);
        EXPECT_EQ(BoxTexts(), c.pszBox ? std::vector<std::u16string>{c.pszBox} : std::vector<std::u16string>{});
        if (c.pszBox) {
            EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"警告"));
        }
    }
    ui->vecBoxes.clear();
    EXPECT_EQ(pScope->ClassifyNode(nullptr), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"获取表盘节点失败，传入了空指针"});

    // A model whose "result" has no dial loads and hears nothing.
    std::string strText = FixtureText("oscilloscope.wrl");
    const std::string strDial = "children [ DEF OS_Dial OS_Dial { } ]";
    // Empties the "result" node but keeps the node itself, which leads to the same box as case 1
    // above.
    strText.replace(strText.find(strDial), strDial.size(), "");
    WriteBytes(folder.Path("no-dial.wrl"), TextBytes(strText));
    ui->vecBoxes.clear();
    auto pDeaf = MakeCom<COscilloscope>();
    EXPECT_EQ(pDeaf->Load(400, 300, folder.U16("no-dial.wrl"), pEngine), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"获取表盘节点失败!"});
    // With no dial there is nothing to advise on, yet the load succeeds, and removal brings the
    // scene back to the board's own roots.
    EXPECT_EQ(pDeaf->AdviceCount(), 0u);
    EXPECT_EQ(pDeaf->RemoveFromScene(), 0);
    EXPECT_EQ(Roots(), BOARD_ROOTS);
}

}  // namespace
