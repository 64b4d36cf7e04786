// The control's five probe-contact callbacks against real rays through small scenes, and on the
// real instruments driven by probe drags, with WM_CIRCUIT_SHOWINFO recorded by a host window.
#include "control/CannedReadings.h"
#include "control/ProbeContacts.h"
#include "control/WirebayMain.h"
#include "tests/instruments/InstrumentTestSupport.h"

namespace {

// The five bodies and how they differ.
struct CBodyRow {
    const char* pszName;
    ProbeContactCallback pfnBody;
    int nInstrument;  // METER_TYPE_*
    bool bRed;
    bool bNothingNew;
    bool bDebugOutput;
};

const CBodyRow BODY_ROWS[] = {
    {"MultimeterRedProbeContact", MultimeterRedProbeContact, METER_TYPE_MULTIMETER, true, false, false},
    {"MultimeterBlackProbeContact", MultimeterBlackProbeContact, METER_TYPE_MULTIMETER, false, false, false},
    {"PointerMultimeterBlackProbeContact", PointerMultimeterBlackProbeContact, METER_TYPE_POINTER, false, false, true},
    {"OscilloscopeRedProbeContact", OscilloscopeRedProbeContact, METER_TYPE_OSCILLOSCOPE, true, true, false},
    {"OscilloscopeBlackProbeContact", OscilloscopeBlackProbeContact, METER_TYPE_OSCILLOSCOPE, false, true, true},
};

// Catches the pick that a pointing event's value carries.
class CPickCatcher : public ComObject<IVRMLEventCallback> {
public:
    HRESULT OnEventOut(IUnknown* value, VARIANT*, DOUBLE) override {
        ComPtr<IUnknown> pValue(value);
        pPick = pValue.As<IVrmlPickInfo>();
        return S_OK;
    }
    ComPtr<IVrmlPickInfo> pPick;
};

// A real pick at a world point: the value of a pointing event of the engine.
ComPtr<IVrmlPickInfo> PickAt(IVrmlEngine* pEngine, const CBoardPoint& p) {
    ComPtr<IVrmlNode> pNode;
    pEngine->CreateNode(ComBstr(u"Transform"), ComBstr(u"picker"), pNode.ReleaseAndGetAddressOf());
    auto pCatcher = MakeCom<CPickCatcher>();
    ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, u"translation");
    pField->Advise(pCatcher, ComVariant(0));
    const float af[3] = {p.x, p.y, p.z};
    ComVariant varPoint;
    g_FieldHelper.FloatsToVariant(&varPoint, af, 3);
    VrmlTestFireEvent(pNode, u"translation", varPoint, af);
    pField->Unadvise(pCatcher);
    return pCatcher->pPick;
}

ULONG CountOf(IUnknown* p) {
    ULONG n = p->AddRef();
    p->Release();
    return n - 1;
}

// A pick whose point is no point.
class CPointlessPick : public ComObject<IVrmlPickInfo> {
public:
    HRESULT GetHitPoint(VARIANT* xyz) override {
        VariantInit(xyz);
        return E_FAIL;
    }
};

class ProbeContactsTest : public InstrumentTestBase {
protected:
    void SetUp() override {
        InstrumentTestBase::SetUp();
        control->hHostWnd = host.Handle();
    }
    void TearDown() override {
        for (auto& p : vecInstruments) p->RemoveFromScene();
        vecInstruments.clear();
    }

    CInstrument* Instrument(int nType) {
        ComPtr<CInstrument> p;
        if (nType == METER_TYPE_OSCILLOSCOPE) {
            auto pScope = MakeCom<COscilloscope>();
            EXPECT_EQ(pScope->Load(400, 300, PutModel(folder, "oscilloscope.wrl", EModelForm::Plain), pEngine), 0);
            p = pScope.Get();
        } else {
            ComPtr<CMultimeter> pMeter = nType == METER_TYPE_POINTER
                                             ? ComPtr<CMultimeter>(MakeCom<CPointerMultimeter>())
                                             : MakeCom<CMultimeter>();
            const char* pszModel = nType == METER_TYPE_POINTER ? "pointer_multimeter.wrl" : "multimeter.wrl";
            EXPECT_EQ(pMeter->Load(PutModel(folder, pszModel, EModelForm::Plain), pEngine), 0);
            p = pMeter.Get();
        }
        vecInstruments.push_back(p);
        return p;
    }

    // Nested parts named in hit order (ancestors first) around one terminal box at (x, y).
    void AddChain(const std::vector<std::string>& vecNames, float x, float y) {
        std::string strText =
            "PROTO C_Part [ exposedField SFString _object_name_ \"\" exposedField SFVec3f translation 0 0 0 "
            "exposedField MFNode children [] ] { Transform { translation IS translation children IS children } }\n";
        std::string strOpen, strClose;
        for (size_t i = 0; i < vecNames.size(); ++i) {
            strOpen += "C_Part { _object_name_ \"" + vecNames[i] + "\" ";
            if (i == 0) strOpen += "translation " + std::to_string(x) + " " + std::to_string(y) + " 0.15 ";
            strOpen += "children [ ";
            strClose += " ] }";
        }
        strText += strOpen + "Shape { geometry Box { size 0.1 0.1 0.1 } }" + strClose + "\n";
        ComPtr<IVrmlNodeArray> pNodes = NodesFromText(pEngine, strText);
        ASSERT_TRUE(pNodes);
        ComPtr<IVrmlNodeCollection> pRoot;
        pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf());
        ASSERT_EQ(pRoot->Add(pNodes, VrmlPosition(0)), S_OK);
    }

    std::unique_ptr<CWirebayMain> control = std::make_unique<CWirebayMain>();
    CShowInfoHost host;
    std::vector<ComPtr<CInstrument>> vecInstruments;
};

TEST_F(ProbeContactsTest, EachBodyFormsTheContactFromTheHitsStoresANewOneAndTellsTheHost) {
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecHits;  // ancestors first, as the ray meets them
        std::u16string strStored;
        std::u16string strNew;  // empty: nothing new
    } cases[] = {
        {"device root then terminal", {"R3@0@body", "leg_1"}, u"", u"R3_1"},
        {"a placed device's names", {"R3@@0", "R_2"}, u"R3_1", u"R3_2"},
        {"the terminal already touched", {"R3@0@body", "leg_1"}, u"R3_1", u""},
        {"the same, then another terminal", {"R3@0@body", "leg_1", "leg_2"}, u"R3_1", u"R3_2"},
        {"one @ is no device root", {"R3@0", "leg_1"}, u"", u"_1"},
        {"everything from the first _", {"R7@1@x", "pin_a_2"}, u"", u"R7_a_2"},
        {"a device root is never a terminal", {"U1_1@0@y"}, u"", u""},
        {"a root with _ names the element", {"U1_1@0@y", "leg_4"}, u"", u"U1_1_4"},
        {"the last root before the terminal", {"A@0@x", "B@1@y", "leg_2"}, u"", u"B_2"},
        {"names of neither kind", {"case", "cover"}, u"K_1", u""},
    };
    for (const auto& row : BODY_ROWS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(row.pszName) + ": " + c.pszWhat);
            ASSERT_EQ(VrmlTestLoadScene(pEngine, FixtureText("board.wrl")), S_OK);
            AddChain(c.vecHits, 2.0f, 1.2f);
            CInstrument* pInstrument = Instrument(row.nInstrument);
            (row.bRed ? pInstrument->strRedPoint : pInstrument->strBlackPoint) = c.strStored;
            (row.bRed ? pInstrument->strBlackPoint : pInstrument->strRedPoint) = u"OTHER_1";
            host.vecTexts.clear();

            ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt({2.0f, 1.2f, 0.15f}));
            ASSERT_TRUE(pPick);
            const ULONG nBefore = CountOf(pPick);
            pPick->AddRef();  // the callee's reference
            const bool bResult = row.pfnBody(pInstrument, pPick.Get());
            EXPECT_EQ(CountOf(pPick), nBefore);

            const bool bNew = !c.strNew.empty();
            EXPECT_EQ(bResult, bNew ? true : row.bNothingNew);
            EXPECT_EQ(row.bRed ? pInstrument->strRedPoint : pInstrument->strBlackPoint, bNew ? c.strNew : c.strStored);
            EXPECT_EQ(row.bRed ? pInstrument->strBlackPoint : pInstrument->strRedPoint, u"OTHER_1");
            EXPECT_EQ(host.vecTexts, bNew ? std::vector<std::u16string>{c.strNew} : std::vector<std::u16string>{});
            EXPECT_TRUE(host.bLParamZero);
        }
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ProbeContactsTest, RaysThatFindNothingOrCannotBeCastGiveTheNothingNewResult) {
    for (const auto& row : BODY_ROWS) {
        SCOPED_TRACE(row.pszName);
        CInstrument* pInstrument = Instrument(row.nInstrument);
        pInstrument->strRedPoint = pInstrument->strBlackPoint = u"K_1";
        const struct {
            const char* pszWhat;
            std::function<bool()> fnCall;
        } cases[] = {
            {"nothing hit",
             [&] {
                 ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt(OFF_BOARD));
                 return row.pfnBody(pInstrument, pPick.Detach());
             }},
            {"no viewpoint",
             [&] {
                 ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt(R3_1));
                 VrmlTestFailCall(pEngine, u"IVrmlEngine::GetViewpointObject", E_FAIL);
                 bool b = row.pfnBody(pInstrument, pPick.Detach());
                 VrmlTestClearFailures(pEngine);
                 return b;
             }},
            {"a refused ray",
             [&] {
                 ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt(R3_1));
                 VrmlTestFailCall(pEngine, u"IVrmlEngine::RayPick", E_INVALIDARG);
                 bool b = row.pfnBody(pInstrument, pPick.Detach());
                 VrmlTestClearFailures(pEngine);
                 return b;
             }},
            {"no hit list",
             [&] {
                 ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt(R3_1));
                 VrmlTestFailCall(pEngine, u"IVrmlEngine::GetRayPickNodes", E_FAIL);
                 bool b = row.pfnBody(pInstrument, pPick.Detach());
                 VrmlTestClearFailures(pEngine);
                 return b;
             }},
            {"a point that is no point", [&] { return row.pfnBody(pInstrument, MakeCom<CPointlessPick>().Detach()); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.pszWhat);
            EXPECT_EQ(c.fnCall(), row.bNothingNew);
            EXPECT_EQ(pInstrument->strRedPoint, u"K_1");
            EXPECT_EQ(pInstrument->strBlackPoint, u"K_1");
        }
        // Hits that cannot be had are passed over.
        ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt(R3_1));
        VrmlTestFailCall(pEngine, u"IVrmlNodeArray::Item", E_FAIL, 1);
        pInstrument->strRedPoint = pInstrument->strBlackPoint = u"";
        EXPECT_TRUE(row.pfnBody(pInstrument, pPick.Detach()));
        VrmlTestClearFailures(pEngine);
        EXPECT_EQ(row.bRed ? pInstrument->strRedPoint : pInstrument->strBlackPoint, u"_1");  // the root was skipped
    }
    EXPECT_EQ(host.vecTexts.size(), std::size(BODY_ROWS));
}

TEST_F(ProbeContactsTest, WithoutInstrumentOrControlNothingIsSearchedOrSent) {
    for (const auto& row : BODY_ROWS) {
        SCOPED_TRACE(row.pszName);
        ComPtr<IVrmlPickInfo> pPick = PickAt(pEngine, AimAt(R3_1));
        const ULONG nBefore = CountOf(pPick);
        pPick->AddRef();
        EXPECT_FALSE(row.pfnBody(nullptr, pPick.Get()));
        EXPECT_EQ(CountOf(pPick), nBefore);
    }
    CInstrument* pMeter = Instrument(METER_TYPE_MULTIMETER);
    CInstrument* pScope = Instrument(METER_TYPE_OSCILLOSCOPE);
    control.reset();
    ASSERT_EQ(g_pMainControl, nullptr);
    for (const auto& row : BODY_ROWS) {
        SCOPED_TRACE(row.pszName);
        CInstrument* p = row.nInstrument == METER_TYPE_OSCILLOSCOPE ? pScope : pMeter;
        EXPECT_EQ(row.pfnBody(p, PickAt(pEngine, AimAt(R3_1)).Detach()), row.bNothingNew);
        EXPECT_TRUE(p->strRedPoint.empty());
        EXPECT_TRUE(p->strBlackPoint.empty());
    }
    EXPECT_TRUE(host.vecTexts.empty());
}

TEST_F(ProbeContactsTest, TheDebugBodiesWriteEveryNameLookedAt) {
    AddChain({"A@0@x", "leg_1"}, 2.0f, 1.2f);
    for (const auto& row : BODY_ROWS) {
        SCOPED_TRACE(row.pszName);
        CInstrument* pInstrument = Instrument(row.nInstrument);
        // No hit gives a new contact: a line for each, also for the shapes that have no name.
        ui->vecDebug.clear();
        pInstrument->strRedPoint = pInstrument->strBlackPoint = u"A_1";
        row.pfnBody(pInstrument, PickAt(pEngine, AimAt({2.0f, 1.2f, 0.15f})).Detach());
        EXPECT_EQ(ui->DebugText(), row.bDebugOutput ? u"A@0@x\r\nleg_1\r\n\r\nboard$sceneProp\r\n\r\n" : u"");
        // A new contact ends the lines there.
        ui->vecDebug.clear();
        pInstrument->strRedPoint = pInstrument->strBlackPoint = u"";
        row.pfnBody(pInstrument, PickAt(pEngine, AimAt({2.0f, 1.2f, 0.15f})).Detach());
        EXPECT_EQ(ui->DebugText(), row.bDebugOutput ? u"A@0@x\r\nleg_1\r\n" : u"");
    }
}

TEST_F(ProbeContactsTest, ProbeDragsOnTheBoardStoreTheTerminalAndTheOwnSearchFollowsAnOldOne) {
    auto pMeter = MakeCom<CMultimeter>();
    ASSERT_EQ(pMeter->Load(PutModel(folder, "multimeter.wrl", EModelForm::Plain), pEngine), 0);
    vecInstruments.push_back(pMeter);
    pMeter->pfnMeasure = MeasureMultimeter;
    pMeter->pfnRedProbe = MultimeterRedProbeContact;
    pMeter->pfnBlackProbe = MultimeterBlackProbeContact;
    control->put_PageID(ComBstr(u"564"));
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"R"});

    ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(R3_1)), S_OK);
    ASSERT_EQ(DragProbe(pEngine, u"MM_BlackProbe", AimAt(R3_2)), S_OK);
    EXPECT_EQ(pMeter->strRedPoint, u"R3_1");
    EXPECT_EQ(pMeter->strBlackPoint, u"R3_2");
    EXPECT_EQ(host.vecTexts, (std::vector<std::u16string>{u"R3_1", u"R3_2"}));
    // The second reading is the page's R3 row.
    EXPECT_EQ(pLog->vecEntries,
              (std::vector<std::string>{"Set_V=0.000000@DC", "R=0.000000", "Set_V=0.000000@DC", "R=510.000000"}));

    // Back onto the terminal it touches: the body finds nothing new and answers false, so the
    // multimeter searches by itself, finds no marked terminal there and drops the contact.
    ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(R3_1)), S_OK);
    EXPECT_EQ(host.vecTexts.size(), 2u);
    EXPECT_EQ(pMeter->strRedPoint, u"");
    // A marked terminal is found by that search.
    ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(NE555_3)), S_OK);
    EXPECT_EQ(pMeter->strRedPoint, u"_3@operate");  // the body's reading of the same names
    EXPECT_EQ(host.vecTexts.back(), u"_3@operate");
    pLog->Unwatch();
}

TEST_F(ProbeContactsTest, TheOscilloscopeBodiesSpareTheOwnSearchAndItMeasuresTwice) {
    auto pScope = MakeCom<COscilloscope>();
    ASSERT_EQ(pScope->Load(400, 300, PutModel(folder, "oscilloscope.wrl", EModelForm::Plain), pEngine), 0);
    vecInstruments.push_back(pScope);
    pScope->pfnMeasure = MeasureOscilloscope;
    pScope->pfnRedProbe = OscilloscopeRedProbeContact;
    pScope->pfnBlackProbe = OscilloscopeBlackProbeContact;
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pScope->pDialNode, {u"reset"});
    VrmlTestSetTime(pEngine, 3);

    ASSERT_EQ(DragProbe(pEngine, u"OS_RedProbe", AimAt(R3_1)), S_OK);
    EXPECT_EQ(pScope->strRedPoint, u"R3_1");
    // Nothing new and nothing marked: the contact stays, no search of its own clears it.
    ASSERT_EQ(DragProbe(pEngine, u"OS_RedProbe", AimAt(R3_1)), S_OK);
    ASSERT_EQ(DragProbe(pEngine, u"OS_RedProbe", AimAt(BARE_BOARD)), S_OK);
    EXPECT_EQ(pScope->strRedPoint, u"R3_1");
    EXPECT_EQ(host.vecTexts, std::vector<std::u16string>{u"R3_1"});
    EXPECT_EQ(pLog->vecEntries.size(), 6u);  // two displays per move
    pLog->Unwatch();
}

TEST_F(ProbeContactsTest, AHostThatRemovesTheMeterWhenToldTheContactLetsTheEventFinish) {
    bool bGone = false;
    control->pMultimeter = ComPtr<CMultimeter>(MakeCom<CWatchedMultimeter>(&bGone));
    ASSERT_EQ(control->pMultimeter->Load(PutModel(folder, "multimeter.wrl", EModelForm::Plain), pEngine), 0);
    control->pMultimeter->pfnMeasure = MeasureMultimeter;
    control->pMultimeter->pfnRedProbe = MultimeterRedProbeContact;
    control->pMultimeter->pfnBlackProbe = MultimeterBlackProbeContact;
    host.fnAnswer = [&] {
        control->DelAddedMeter();
        EXPECT_FALSE(bGone);
    };
    ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(R3_1)), S_OK);
    EXPECT_EQ(host.vecTexts, std::vector<std::u16string>{u"R3_1"});
    EXPECT_FALSE(control->pMultimeter);
    EXPECT_TRUE(bGone);
    EXPECT_EQ(Roots(), BOARD_ROOTS);
}

}  // namespace
