// The two multimeters in the real engine: placing, following probes dragged over the fixture
// board, the callback shortcut, the power switch and the display writes.
#include <clocale>
#include <stdexcept>

#include "tests/instruments/InstrumentTestSupport.h"

namespace {

// What the test's callbacks do; reset for every test.
struct CScript {
    std::vector<CMultimeterReading> vecReadings;  // handed out in turn, the last one repeats
    int nMeasures = 0;
    bool bThrow = false;
    int nProbeCalls = 0;
    bool bProbeAnswer = false;
    std::u16string strProbeStores;   // stored as the red contact by the probe callback
    std::vector<float> vecProbeHit;  // the hit point the callback was given
    std::function<void()> fnDuringProbe;
};
// The scripted callbacks are free functions without state of their own, so a test steers them and
// reads their counts through this one object. A test that loops over several meters must reset the
// counts it checks by itself.
CScript g_script;

// Each call returns a new heap object, not a pointer into the script. The count goes up before the
// throw, so a failed measurement counts as well. An empty script gives a zero reading, which the
// display shows as "0.000000@AC" because the direct current flag is false.
CMultimeterReading* ScriptedMeasure(CMultimeter*, int nMode) {
    ++g_script.nMeasures;
    EXPECT_EQ(nMode, 0);
    if (g_script.bThrow) throw std::runtime_error("no reading");
    if (g_script.vecReadings.empty()) return new CMultimeterReading{};
    // Copied before the erase, which would destroy the element. With readings a and b in the
    // script, three calls give a, b, b.
    CMultimeterReading reading = g_script.vecReadings.front();
    if (g_script.vecReadings.size() > 1) g_script.vecReadings.erase(g_script.vecReadings.begin());
    return new CMultimeterReading(reading);
}

// Stands in for a host's probe callback. True tells the multimeter that the contact is settled,
// false lets it go on with its own search.
bool ScriptedProbe(CInstrument* pInstrument, IVrmlPickInfo* pPick) {
    ComPtr<IVrmlPickInfo> pHeld;
    // Attach takes over the reference that came with the call without adding one, so the pick is
    // released when the callback returns.
    pHeld.Attach(pPick);
    ++g_script.nProbeCalls;
    ComVariant varHit;
    float af[3] = {0, 0, 0};
    if (pHeld && SUCCEEDED(pHeld->GetHitPoint(&varHit)) && SUCCEEDED(g_FieldHelper.VariantToFloats(&varHit, af, 3)))
        g_script.vecProbeHit = {af[0], af[1], af[2]};
    // The contact is stored before fnDuringProbe runs, because that hook may remove the meter and
    // let it go. The instrument is not touched after the hook.
    if (!g_script.strProbeStores.empty()) pInstrument->SetRedPoint(g_script.strProbeStores);
    if (g_script.fnDuringProbe) g_script.fnDuringProbe();
    return g_script.bProbeAnswer;
}

// A pick whose point is no point.
class CPointlessPick : public ComObject<IVrmlPickInfo> {
public:
    // The call succeeds and hands out a string, so the failure comes one step later, when the
    // value is converted to floats. The text is allocated with SysAllocString because whoever
    // clears the VARIANT frees it.
    HRESULT GetHitPoint(VARIANT* xyz) override {
        VariantInit(xyz);
        xyz->vt = VT_BSTR;
        xyz->bstrVal = SysAllocString(u"0 0 0");
        return S_OK;
    }
};

// What differs between the two kinds of multimeter, so that one test body can run over both.
struct CMeterRow {
    const char* pszName;
    bool bPointer;
    std::string strFixture;
    std::u16string strRedProbe, strBlackProbe;
    // How far above the probe its ray passes. AimAt and ProbeVector must be given the same value:
    // for NE555_3 at y = 0.5 the digital probe goes to y = 0.47, the pointer probe to y = 0.
    float fUpOffset;
};

// The order counts: tests of a single kind take row 0 for the digital meter and row 1 for the
// pointer meter.
const CMeterRow METER_ROWS[] = {
    {"CMultimeter", false, "multimeter.wrl", u"MM_RedProbe", u"MM_BlackProbe", 0.03f},
    {"CPointerMultimeter", true, "pointer_multimeter.wrl", u"PM_RedProbe", u"PM_BlackProbe", 0.5f},
};

// Runs the meters against the fixture board with scripted callbacks and a fixed engine time.
// Meters made by LoadMeter are held here until the test is over, so tests can work with plain
// pointers to them.
class MultimeterTest : public InstrumentTestBase {
protected:
    void SetUp() override {
        InstrumentTestBase::SetUp();
        g_script = CScript{};
        // A fixed time makes the reset event predictable: it is the "reset=12.5" that closes each
        // logged display update.
        VrmlTestSetTime(pEngine, 12.5);
    }
    void TearDown() override {
        // Several tests have already removed their meter, so this can be the second removal of the
        // same one.
        for (auto& pMeter : vecMeters) pMeter->RemoveFromScene();
        // Also drops fnDuringProbe, which may hold references to locals of the test that has just
        // ended.
        g_script = CScript{};
    }

    // The returned pointer is borrowed: vecMeters keeps the reference. Since a name finds the
    // latest node that carries it, a drag or a press after this call reaches the meter loaded
    // last.
    CMultimeter* LoadMeter(const CMeterRow& row, EModelForm eForm = EModelForm::Plain) {
        ComPtr<CMultimeter> pMeter =
            row.bPointer ? ComPtr<CMultimeter>(MakeCom<CPointerMultimeter>()) : MakeCom<CMultimeter>();
        EXPECT_EQ(pMeter->Load(PutModel(folder, row.strFixture, eForm), pEngine), 0);
        pMeter->pfnMeasure = ScriptedMeasure;
        vecMeters.push_back(pMeter);
        return pMeter;
    }
    // The probe vector a drag to p writes: p - eye, raised by the offset.
    static std::vector<float> ProbeVector(const CBoardPoint& p, float fUpOffset) {
        // The eye is at (0, 0, 10), so x and y stay as they are and z loses 10. For NE555_3 and
        // the digital offset, AimAt gives (0.8, 0.47, 0.15) and the vector is (0.8, 0.5, -9.85).
        // The sum is made in double and then narrowed to float.
        return {p.x, static_cast<float>(static_cast<double>(p.y) + fUpOffset), p.z - 10.0f};
    }
    // A size mismatch ends this helper but not the calling test. ReadVec3 returns an empty vector
    // when a read fails, so a failed read shows up here as 0 against 3 and nothing is indexed.
    static void ExpectNear(const std::vector<float>& a, const std::vector<float>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
    }

    std::vector<ComPtr<CMultimeter>> vecMeters;
};

// All six meters stay loaded to the end, in the order of the loops: indices 0 to 2 are the digital
// ones, 3 to 5 the pointer ones. Index 2 and the last are therefore the latest of their kind,
// which the name checks rely on.
TEST_F(MultimeterTest, LoadSetsRangeModeTwoAndLeavesTheMeterUnplaced) {
    for (const auto& row : METER_ROWS) {
        for (EModelForm eForm : {EModelForm::Plain, EModelForm::Gzip, EModelForm::Enciphered}) {
            SCOPED_TRACE(std::string(row.pszName) + " " + Describe(eForm));
            CMultimeter* pMeter = LoadMeter(row, eForm);
            // Starts at a value the model does not hold, so a read that leaves it alone cannot
            // pass for mode 2.
            int nMode = -1;
            EXPECT_EQ(g_FieldHelper.AccessSFInt32(u"Mode", pMeter->pRangeNode, &nMode, 1), S_OK);
            EXPECT_EQ(nMode, 2);
            EXPECT_TRUE(pMeter->pBodyNode);
            EXPECT_FALSE(pMeter->bPlaced);
            EXPECT_FALSE(pMeter->bPowerOn);
        }
    }
    // Names find the latest node that carries them.
    EXPECT_TRUE(IsSameObject(vecMeters[2]->pRangeNode, Named(pEngine, u"MM_Range")));
    EXPECT_TRUE(IsSameObject(vecMeters[2]->pBodyNode, Named(pEngine, u"MM_Body")));
    EXPECT_TRUE(IsSameObject(vecMeters.back()->pRangeNode, Named(pEngine, u"MeterNode_0")));
    EXPECT_TRUE(IsSameObject(vecMeters.back()->pBodyNode, Named(pEngine, u"PM_Body")));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(MultimeterTest, PlacingPutsTheBodyOnThePickedPointOnceAndResetsContactsAndPower) {
    // Static because the pfnPlace lambda captures nothing. It outlives a row, so it is cleared
    // before each placing.
    static std::vector<float> s_vecPlaced;
    for (const auto& row : METER_ROWS) {
        SCOPED_TRACE(row.pszName);
        CMultimeter* pMeter = LoadMeter(row);
        pMeter->strRedPoint = u"R3_1";
        pMeter->strBlackPoint = u"R3_2";
        pMeter->bPowerOn = true;
        s_vecPlaced.clear();
        pMeter->pfnPlace = [](CInstrument*, VARIANT* pPoint) {
            float af[3];
            if (SUCCEEDED(g_FieldHelper.VariantToFloats(pPoint, af, 3))) s_vecPlaced = {af[0], af[1], af[2]};
        };
        // The expected point is picked through the same pixel rather than taken from these
        // coordinates, since whole pixels shift the hit a little. The pick comes before PlaceAt,
        // which moves the body and could change what the ray meets.
        auto [x, y] = PixelOf(pEngine, {1.5f, -1.2f, 0.1f});
        ComPtr<IVrmlNodeArray> pHits;
        ASSERT_EQ(pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf()), S_OK);
        ComVariant varPick;
        ASSERT_EQ(pEngine->GetPickPoint(&varPick), S_OK);
        float afPick[3];
        ASSERT_EQ(g_FieldHelper.VariantToFloats(&varPick, afPick, 3), S_OK);

        EXPECT_EQ(pMeter->PlaceAt(x, y), 0);
        // The body takes y and z of the hit and x = 0, and the callback gets the same point
        // negated. A hit near (1.5, -1.2, 0.1) puts the body at about (0, -1.2, 0.1) and hands
        // about (0, 1.2, -0.1) to pfnPlace.
        ExpectNear(ReadVec3(pMeter->pBodyNode, u"translation"), {0, afPick[1], afPick[2]});
        ExpectNear(s_vecPlaced, {0, -afPick[1], -afPick[2]});
        EXPECT_TRUE(pMeter->strRedPoint.empty());
        EXPECT_TRUE(pMeter->strBlackPoint.empty());
        EXPECT_FALSE(pMeter->bPowerOn);
        EXPECT_TRUE(pMeter->bPlaced);

        // Once per load: a second placing changes nothing.
        pMeter->strRedPoint = u"R3_1";
        // Another spot on the board, so a second placing that took effect would show in the
        // translation and would empty the red contact.
        auto [x2, y2] = PixelOf(pEngine, {-1.5f, 1.2f, 0.1f});
        EXPECT_EQ(pMeter->PlaceAt(x2, y2), 0);
        ExpectNear(ReadVec3(pMeter->pBodyNode, u"translation"), {0, afPick[1], afPick[2]});
        EXPECT_EQ(pMeter->strRedPoint, u"R3_1");

        EXPECT_EQ(pMeter->RemoveFromScene(), 0);
        EXPECT_FALSE(pMeter->bPlaced);
    }
}

// A miss still counts as a placing: the result is 0, the contacts are emptied and bPlaced is set.
// Without an engine the result is 1 and the meter stays unplaced.
TEST_F(MultimeterTest, PlacingOverNothingLeavesTheBodyButStillResetsTheMeter) {
    for (const auto& row : METER_ROWS) {
        SCOPED_TRACE(row.pszName);
        CMultimeter* pMeter = LoadMeter(row);
        const std::vector<float> vecBefore = ReadVec3(pMeter->pBodyNode, u"translation");
        pMeter->strRedPoint = u"R3_1";
        auto [x, y] = PixelOf(pEngine, {5.0f, 3.5f, 0.1f});  // beside the board
        EXPECT_EQ(pMeter->PlaceAt(x, y), 0);
        EXPECT_EQ(ReadVec3(pMeter->pBodyNode, u"translation"), vecBefore);
        EXPECT_TRUE(pMeter->strRedPoint.empty());
        EXPECT_TRUE(pMeter->bPlaced);

        pMeter->pEngine.Reset();
        // Cleared first, because the placing above has set it and the check after the failed call
        // would otherwise prove nothing.
        pMeter->bPlaced = false;
        EXPECT_EQ(pMeter->PlaceAt(x, y), 1);
        EXPECT_FALSE(pMeter->bPlaced);
        // Put back so that TearDown removes the meter with its engine in place.
        pMeter->pEngine = pEngine;
    }
}

TEST_F(MultimeterTest, OwnSearchTakesTheLastMarkedHitAndMeasuresEveryMove) {
    // strBefore is what the contact holds before the drag. "K_1" is on no terminal of the board,
    // so finding it afterwards means that the contact was kept, and an empty text means that it
    // was cleared. At STACK the ray meets "R1_2@operate" and then "U1_group_3@oprate"; the later
    // one wins and loses its "_group", which gives "U1_3".
    const struct {
        const char* pszWhere;
        CBoardPoint target;
        std::u16string strBefore, strAfter;
    } cases[] = {
        {"marked @operate", NE555_3, u"K_1", u"NE555_3"},
        {"marked @oprate, _group removed", NE555_7, u"", u"NE555_7"},
        {"two marked hits: the last decides", STACK, u"K_1", u"U1_3"},
        {"hits without marks empty the contact", BARE_BOARD, u"K_1", u""},
        {"device names are no marks", R3_1, u"K_1", u""},
        {"a ray that hits nothing keeps it", OFF_BOARD, u"K_1", u"K_1"},
    };
    for (const auto& row : METER_ROWS) {
        for (EProbe eProbe : {EProbe::Red, EProbe::Black}) {
            const bool bRed = eProbe == EProbe::Red;
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(row.pszName) + (bRed ? " red: " : " black: ") + c.pszWhere);
                CMultimeter* pMeter = LoadMeter(row);
                auto pLog = MakeCom<CFieldLog>();
                // The probe vector is written first and the reset last, so entry 0 is the vector
                // and entry 1 the reset. A second move or a second display update would make the
                // log longer than two.
                pLog->Watch(pMeter->pRangeNode, {bRed ? u"red" : u"black", u"reset"});
                // References to the meter's own fields, so the same checks serve both probes. The
                // contact of the probe at rest is given a mark that must survive the drag.
                std::u16string& strMoved = bRed ? pMeter->strRedPoint : pMeter->strBlackPoint;
                std::u16string& strOther = bRed ? pMeter->strBlackPoint : pMeter->strRedPoint;
                strMoved = c.strBefore;
                strOther = u"OTHER_9";
                // The script lasts for the whole test, so the count has to start again with each
                // case.
                g_script.nMeasures = 0;

                const CBoardPoint p = AimAt(c.target, row.fUpOffset);
                ASSERT_EQ(DragProbe(pEngine, bRed ? row.strRedProbe : row.strBlackProbe, p), S_OK);
                EXPECT_EQ(strMoved, c.strAfter);
                EXPECT_EQ(strOther, u"OTHER_9");
                EXPECT_EQ(g_script.nMeasures, 1);
                ASSERT_EQ(pLog->vecEntries.size(), 2u);
                EXPECT_EQ(pLog->vecEntries[1], "reset=12.5");
                // The probe vector went out first, before any search.
                ExpectNear(ReadVec3(pMeter->pRangeNode, bRed ? u"red" : u"black"), ProbeVector(p, row.fUpOffset));
                pLog->Unwatch();
                // Each case has its own meter, and the next one starts without this one in the
                // scene.
                pMeter->RemoveFromScene();
            }
        }
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// "@operate" has nothing before its mark, so the contact becomes empty although the node was hit.
// "Q_group_2_group@oprate@operate" loses both marks and both "_group" parts, which leaves "Q_2".
TEST_F(MultimeterTest, OwnSearchEdgesOfTheMarks) {
    // A marked name that begins with "@", and one marked twice over.
    auto pNodes = NodesFromText(pEngine,
                                "PROTO E_Pin [ exposedField SFString _object_name_ \"\" exposedField SFVec3f "
                                "translation 0 0 0 ] { Transform { translation IS translation children Shape { "
                                "geometry Box { size 0.1 0.1 0.1 } } } }\n"
                                "DEF AtFirst E_Pin { _object_name_ \"@operate\" translation -2 1.2 0.15 }\n"
                                "DEF Twice E_Pin { _object_name_ \"Q_group_2_group@oprate@operate\" translation 2 "
                                "1.2 0.15 }\n");
    ComPtr<IVrmlNodeCollection> pRoot;
    pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf());
    // The pins have to be in the scene before the drags, since the probe's ray is picked against
    // what the scene holds.
    ASSERT_EQ(pRoot->Add(pNodes, VrmlPosition(0)), S_OK);
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    const struct {
        CBoardPoint target;
        std::u16string strAfter;
    } cases[] = {{{-2, 1.2f, 0.15f}, u""}, {{2, 1.2f, 0.15f}, u"Q_2"}};
    for (const auto& c : cases) {
        // Set again for each case, so that the empty result is a real change and not left over
        // from the case before.
        pMeter->strRedPoint = u"K_1";
        ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(c.target)), S_OK);
        EXPECT_EQ(pMeter->strRedPoint, c.strAfter);
    }
}

TEST_F(MultimeterTest, ACallbackThatStoresAContactSparesTheOwnSearch) {
    for (const auto& row : METER_ROWS) {
        SCOPED_TRACE(row.pszName);
        CMultimeter* pMeter = LoadMeter(row);
        pMeter->pfnRedProbe = ScriptedProbe;
        // The probe aims at a marked terminal on purpose: the own search would find "NE555_3"
        // there, so "CB_1" staying in place shows that the search was left out.
        const CBoardPoint p = AimAt(NE555_3, row.fUpOffset);

        g_script.bProbeAnswer = true;
        g_script.strProbeStores = u"CB_1";
        g_script.nProbeCalls = 0;
        ASSERT_EQ(DragProbe(pEngine, row.strRedProbe, p), S_OK);
        EXPECT_EQ(g_script.nProbeCalls, 1);
        EXPECT_EQ(pMeter->strRedPoint, u"CB_1");
        // The callback gets the point where the probe is, (0.8, 0.47, 0.15) for the digital meter,
        // not the raised point its ray passes through.
        ExpectNear(g_script.vecProbeHit, {p.x, p.y, p.z});

        // False: the multimeter searches by itself after the callback.
        g_script.bProbeAnswer = false;
        // The callback stores "CB_1" again on this drag, and the search that follows overwrites
        // it.
        ASSERT_EQ(DragProbe(pEngine, row.strRedProbe, p), S_OK);
        EXPECT_EQ(g_script.nProbeCalls, 2);
        EXPECT_EQ(pMeter->strRedPoint, u"NE555_3");
        // The black probe has its own callback slot, empty here.
        pMeter->strBlackPoint = u"K_1";
        ASSERT_EQ(DragProbe(pEngine, row.strBlackProbe, AimAt(NE555_7, row.fUpOffset)), S_OK);
        EXPECT_EQ(g_script.nProbeCalls, 2);
        EXPECT_EQ(pMeter->strBlackPoint, u"NE555_7");
    }
}

// One meter goes through all the presses, so each step starts from the power state the one before
// left. The counts are running totals: the single measurement comes from the third switching on,
// when both contacts are set.
TEST_F(MultimeterTest, PowerSwitchTogglesAndMeasuresOnlyWhenSwitchedOnWithBothContacts) {
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"reset"});

    ASSERT_EQ(Press(pEngine, u"MM_Power"), S_OK);  // on, with no contacts
    EXPECT_TRUE(pMeter->bPowerOn);
    EXPECT_EQ(g_script.nMeasures, 0);
    ASSERT_EQ(Press(pEngine, u"MM_Power"), S_OK);  // off
    EXPECT_FALSE(pMeter->bPowerOn);

    pMeter->strRedPoint = u"R3_1";
    ASSERT_EQ(Press(pEngine, u"MM_Power"), S_OK);  // on, black missing
    EXPECT_EQ(g_script.nMeasures, 0);
    ASSERT_EQ(Press(pEngine, u"MM_Power"), S_OK);  // off

    pMeter->strBlackPoint = u"R3_2";
    // The fifth value is the direct current flag, which puts "@DC" behind the voltage.
    g_script.vecReadings = {{5, 510, 0, false, true}};
    ASSERT_EQ(Press(pEngine, u"MM_Power"), S_OK);  // on with both: a reading
    EXPECT_EQ(g_script.nMeasures, 1);
    EXPECT_EQ(pLog->vecEntries, (std::vector<std::string>{"Set_V=5.000000@DC", "reset=12.5"}));
    ASSERT_EQ(Press(pEngine, u"MM_Power"), S_OK);  // off: nothing reaches the model
    EXPECT_EQ(g_script.nMeasures, 1);
    EXPECT_EQ(pLog->vecEntries.size(), 2u);

    // success_out is advised and ignored.
    ASSERT_EQ(Press(pEngine, u"MM_Success"), S_OK);
    EXPECT_EQ(g_script.nMeasures, 1);
    EXPECT_FALSE(pMeter->bPowerOn);
    pLog->Unwatch();

    // The pointer multimeter has no switch: a power event changes nothing.
    CMultimeter* pPointer = LoadMeter(METER_ROWS[1]);
    pPointer->strRedPoint = u"R3_1";
    pPointer->strBlackPoint = u"R3_2";
    // The event is sent to the meter directly, with its id as user data, in the place of a press
    // on a sensor.
    ComVariant varId(static_cast<int>(METER_EVENT_POWER));
    EXPECT_EQ(pPointer->OnEventOut(nullptr, &varId, 0), S_OK);
    EXPECT_FALSE(pPointer->bPowerOn);
    EXPECT_EQ(g_script.nMeasures, 1);
}

// The switch keeps its new state even though the measurement fails: the power is on, there is no
// reading and no box is shown.
TEST_F(MultimeterTest, APowerMeasurementWhoseCallbackFailsIsSilent) {
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    pMeter->strRedPoint = u"R3_1";
    pMeter->strBlackPoint = u"R3_2";
    g_script.bThrow = true;
    ComVariant varId(static_cast<int>(METER_EVENT_POWER));
    EXPECT_EQ(pMeter->OnEventOut(nullptr, &varId, 0), S_OK);  // Measure itself takes the failure
    EXPECT_TRUE(pMeter->bPowerOn);
    EXPECT_EQ(pMeter->pReading, nullptr);
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(MultimeterTest, OneReadingReachesTheDisplayInItsOrder) {
    // A reading lists voltage, resistance, current, continuity and the direct current flag, while
    // the display is written in the order voltage, current, resistance, continuity. Voltage and
    // current carry "@DC" or "@AC", resistance does not. Numbers have six decimals and no
    // exponent, so 1e6 is written as "1000000.000000".
    const struct {
        const char* pszName;
        CMultimeterReading reading;
        std::vector<std::string> vecLog;
    } cases[] = {
        {"direct current",
         {5, 510, 0, false, true},
         {"Set_V=5.000000@DC", "A=0.000000@DC", "R=510.000000", "connect=0", "reset=12.5"}},
        {"alternating current, continuity",
         {-0.25f, 1e6f, 0.015f, true, false},
         {"Set_V=-0.250000@AC", "A=0.015000@AC", "R=1000000.000000", "connect=1", "reset=12.5"}},
    };
    for (const auto& row : METER_ROWS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(row.pszName) + " " + c.pszName);
            CMultimeter* pMeter = LoadMeter(row);
            auto pLog = MakeCom<CFieldLog>();
            pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"A", u"R", u"connect", u"reset"});
            g_script.vecReadings = {c.reading};
            ASSERT_EQ(DragProbe(pEngine, row.strRedProbe, AimAt(NE555_3, row.fUpOffset)), S_OK);
            EXPECT_EQ(pLog->vecEntries, c.vecLog);
            pLog->Unwatch();
        }
    }
}

TEST_F(MultimeterTest, DisplayNumbersIgnoreADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string strOld = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.utf8")) GTEST_SKIP() << "no decimal-comma locale here";
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"R"});
    // The reading is put in by hand, so UpdateDisplay can be tried under the other locale without
    // a drag or a measurement. Both values are exact in binary, which leaves the decimal sign as
    // the thing under test.
    pMeter->pReading = std::make_unique<CMultimeterReading>(CMultimeterReading{1.5f, 2.25f, 0, false, true});
    pMeter->UpdateDisplay();
    // Restored before the checks, so the rest of the test and later tests run under the old
    // locale.
    std::setlocale(LC_ALL, strOld.c_str());
    EXPECT_EQ(pLog->vecEntries, (std::vector<std::string>{"Set_V=1.500000@DC", "R=2.250000"}));
    pLog->Unwatch();
}

TEST_F(MultimeterTest, AFailedDisplayWriteShowsItsBoxAndTheLaterWritesStillHappen) {
    const std::vector<std::string> vecAll = {"Set_V=5.000000@DC", "A=0.000000@DC", "R=510.000000", "connect=0"};
    // In the same order as vecAll, so one index picks both the failing write and its box.
    const char16_t* const apszBoxes[] = {u"设置电压值失败", u"设置电流值失败", u"设置电阻值失败", u"设置通断失败"};
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"A", u"R", u"connect", u"reset"});
    for (int nFailing = 0; nFailing < 4; ++nFailing) {
        SCOPED_TRACE(nFailing);
        ui->vecBoxes.clear();
        pLog->vecEntries.clear();
        pMeter->pReading = std::make_unique<CMultimeterReading>(CMultimeterReading{5, 510, 0, false, true});
        // Lets nFailing string writes pass and then fails one. With nFailing = 2 voltage and
        // current go out, the resistance write fails, and continuity and the reset still follow.
        // The result stays S_OK, so the box is what tells of the failure.
        VrmlTestFailCall(pEngine, u"IVrmlSFString::Set", E_FAIL, 1, nFailing);
        EXPECT_EQ(pMeter->UpdateDisplay(), S_OK);
        VrmlTestClearFailures(pEngine);
        std::vector<std::string> vecExpected = vecAll;
        vecExpected.erase(vecExpected.begin() + nFailing);
        vecExpected.push_back("reset=12.5");
        EXPECT_EQ(pLog->vecEntries, vecExpected);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{apszBoxes[nFailing]});
        EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"警告"));
        ExpectBoxesOwnerless();
    }
    // Without the engine's time the texts go out and "set_reset" does not.
    pLog->vecEntries.clear();
    // The time is needed for the reset alone, after the four texts are out. This failure, unlike
    // that of a text, is returned to the caller.
    VrmlTestFailCall(pEngine, u"IVrmlEngine::GetTime", E_ABORT);
    EXPECT_EQ(pMeter->UpdateDisplay(), E_ABORT);
    VrmlTestClearFailures(pEngine);
    EXPECT_EQ(pLog->vecEntries, vecAll);
    pLog->Unwatch();
}

// Covers two ways a move can lack its geometry: no viewpoint to measure from, and a hit point that
// is not a vector. Both stop before the probe vector is written, so "red" is missing from the log
// and the filled callback slot is not called, yet the measurement still runs.
TEST_F(MultimeterTest, AMoveWithoutViewpointOrReadablePointKeepsTheContactAndStillMeasures) {
    for (const auto& row : METER_ROWS) {
        SCOPED_TRACE(row.pszName);
        CMultimeter* pMeter = LoadMeter(row);
        pMeter->pfnRedProbe = ScriptedProbe;
        auto pLog = MakeCom<CFieldLog>();
        pLog->Watch(pMeter->pRangeNode, {u"red", u"Set_V"});

        pMeter->strRedPoint = u"K_1";
        VrmlTestFailCall(pEngine, u"IVrmlEngine::GetViewpointObject", E_FAIL);
        ASSERT_EQ(DragProbe(pEngine, row.strRedProbe, AimAt(NE555_3, row.fUpOffset)), S_OK);
        VrmlTestClearFailures(pEngine);
        EXPECT_EQ(pMeter->strRedPoint, u"K_1");
        EXPECT_EQ(g_script.nProbeCalls, 0);
        EXPECT_EQ(g_script.nMeasures, 1);
        EXPECT_EQ(pLog->vecEntries, std::vector<std::string>{"Set_V=0.000000@AC"});

        pLog->vecEntries.clear();
        // Called directly, since a real drag would bring a readable point.
        EXPECT_EQ(pMeter->OnRedProbeMoved(MakeCom<CPointlessPick>()), 0);
        EXPECT_EQ(pMeter->strRedPoint, u"K_1");
        EXPECT_EQ(g_script.nProbeCalls, 0);
        EXPECT_EQ(g_script.nMeasures, 2);
        EXPECT_EQ(pLog->vecEntries, std::vector<std::string>{"Set_V=0.000000@AC"});
        pLog->Unwatch();
        // The next row expects 1 after its first move. The count of probe calls needs no reset
        // because it stays at 0.
        g_script.nMeasures = 0;
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// The contact is settled before the measurement, so it changes even though the reading fails.
// Without a reading not even the reset is sent, and the display keeps what it showed.
TEST_F(MultimeterTest, AReadingThatCannotBeHadLeavesTheDisplayAlone) {
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"reset"});
    g_script.bThrow = true;
    ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(NE555_3)), S_OK);
    EXPECT_EQ(pMeter->strRedPoint, u"NE555_3");
    EXPECT_EQ(pMeter->pReading, nullptr);
    EXPECT_TRUE(pLog->vecEntries.empty());
    EXPECT_TRUE(ui->vecBoxes.empty());
    pLog->Unwatch();
}

TEST_F(MultimeterTest, EventsWithoutAPickOrOfOtherIdsDoNothing) {
    CMultimeter* pMeter = LoadMeter(METER_ROWS[0]);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pMeter->pRangeNode, {u"red", u"Set_V"});
    pMeter->strRedPoint = u"K_1";
    // The place from which the digital red probe meets NE555_3, so an event that was acted on by
    // mistake would replace "K_1".
    const float afPoint[3] = {0.8f, 0.47f, 0.15f};
    ComVariant varPoint;
    g_FieldHelper.FloatsToVariant(&varPoint, afPoint, 3);
    ASSERT_EQ(VrmlTestFireEvent(pMeter->pRangeNode, u"red_box", varPoint), S_OK);  // no pointing event
    // Three kinds of user data that must be ignored: a number that is not one of the meter's ids,
    // an id given as text, and none at all.
    ComVariant varSeven(7), varText(u"6");
    EXPECT_EQ(pMeter->OnEventOut(nullptr, &varSeven, 0), S_OK);
    EXPECT_EQ(pMeter->OnEventOut(nullptr, &varText, 0), S_OK);
    EXPECT_EQ(pMeter->OnEventOut(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(pMeter->strRedPoint, u"K_1");
    EXPECT_EQ(g_script.nMeasures, 0);
    EXPECT_TRUE(pLog->vecEntries.empty());
    pLog->Unwatch();
}

// Results 0, 1 and 2 stand for range node, body and viewpoint, and -1 for a node the meter does
// not take. The digital meter knows "result" and "AB", the pointer meter "result_" and
// "PointMultimeter". A box appears when a known name lacks the child it needs; "result_" is
// accepted without one.
TEST_F(MultimeterTest, TopNodesAreClassifiedByTheirObjectNames) {
    ComPtr<IVrmlNodeArray> pNodes = NodesFromText(
        pEngine,
        "PROTO C [ exposedField SFString _object_name_ \"\" exposedField MFNode children [] ] { Group { children IS "
        "children } }\n"
        "C { _object_name_ \"result\" children [ Group { } ] }\n"
        "C { _object_name_ \"result\" }\n"
        "C { _object_name_ \"AB\" children [ Group { } ] }\n"
        "C { _object_name_ \"AB\" }\n"
        "C { _object_name_ \"result_\" }\n"
        "C { _object_name_ \"PointMultimeter\" children [ Group { } ] }\n"
        "C { _object_name_ \"PointMultimeter\" }\n"
        "C { _object_name_ \"Viewpoint\" }\n"
        "C { _object_name_ \"Result\" }\n"
        "Group { }\n");
    // nNode is the position in the text above, counted from 0. Each node goes to both kinds of
    // meter, so the names of one kind are also tried as strangers on the other.
    const struct {
        int nNode;
        int nDigital, nPointer;
        const char16_t *pszDigitalBox, *pszPointerBox;
    } cases[] = {
        {0, 0, -1, nullptr, nullptr},
        {1, -1, -1, u"获取档位节点失败！", nullptr},
        {2, 1, -1, nullptr, nullptr},
        {3, -1, -1, u"获取万用表主体失败！", nullptr},
        {4, -1, 0, nullptr, nullptr},
        {5, -1, 1, nullptr, nullptr},
        {6, -1, -1, nullptr, u"获取指针万用表主体失败！"},
        {7, 2, 2, nullptr, nullptr},
        {8, -1, -1, nullptr, nullptr},  // case matters
        {9, -1, -1, nullptr, nullptr},  // no object name at all
    };
    // One meter of each kind serves all the cases, because the checks after the loop need what
    // earlier cases stored: node 2 gives the digital body, and node 3, which has no child, must
    // not clear it.
    ComPtr<CMultimeter> pDigital = MakeCom<CMultimeter>();
    ComPtr<CMultimeter> pPointer(MakeCom<CPointerMultimeter>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nNode);
        ComPtr<IVrmlNode> pNode;
        ASSERT_EQ(pNodes->Item(c.nNode, pNode.ReleaseAndGetAddressOf()), S_OK);
        for (bool bPointer : {false, true}) {
            ui->vecBoxes.clear();
            CMultimeter* pMeter = bPointer ? pPointer.Get() : pDigital.Get();
            EXPECT_EQ(pMeter->ClassifyNode(pNode), bPointer ? c.nPointer : c.nDigital);
            const char16_t* pszBox = bPointer ? c.pszPointerBox : c.pszDigitalBox;
            EXPECT_EQ(BoxTexts(), pszBox ? std::vector<std::u16string>{pszBox} : std::vector<std::u16string>{});
            if (pszBox) {
                EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"提示"));
            }
        }
    }
    // A body that is not there leaves the one before.
    EXPECT_TRUE(pDigital->pBodyNode);
    EXPECT_TRUE(pPointer->pRangeNode);

    ui->vecBoxes.clear();
    ComPtr<IVrmlNode> pFirst;
    pNodes->Item(0, pFirst.ReleaseAndGetAddressOf());
    // Node 0 was accepted in the loop, so the -1 here comes from the failed read of its name.
    VrmlTestFailCall(pEngine, u"IVrmlSFString::Get", E_FAIL);
    EXPECT_EQ(pDigital->ClassifyNode(pFirst), -1);
    VrmlTestClearFailures(pEngine);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"获取新加的节点的值失败!"});
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"提示"));
}

TEST_F(MultimeterTest, AHostThatDropsTheMeterDuringItsOwnEventLetsTheEventFinish) {
    bool bGone = false;
    // Made here and not by LoadMeter, whose list would hold a second reference and keep the meter
    // alive after the owner lets go.
    ComPtr<CMultimeter> pOwned(MakeCom<CWatchedMultimeter>(&bGone));
    ASSERT_EQ(pOwned->Load(PutModel(folder, "multimeter.wrl", EModelForm::Plain), pEngine), 0);
    pOwned->pfnMeasure = ScriptedMeasure;
    pOwned->pfnRedProbe = ScriptedProbe;
    g_script.bProbeAnswer = true;
    g_script.strProbeStores = u"R3_1";
    // The owner removes the meter and lets it go while the probe callback runs.
    g_script.fnDuringProbe = [&] {
        // Runs inside ScriptedProbe, after the contact has been stored. pOwned is the test's one
        // reference, so the meter being still there after Reset shows that the running event holds
        // one of its own.
        pOwned->RemoveFromScene();
        pOwned.Reset();
        EXPECT_FALSE(bGone);
    };
    ASSERT_EQ(DragProbe(pEngine, u"MM_RedProbe", AimAt(R3_1)), S_OK);
    EXPECT_FALSE(pOwned);
    EXPECT_EQ(g_script.nMeasures, 1);  // the event ran to its end
    EXPECT_TRUE(bGone);                // and the meter went with it
    // The meter's nodes have left the scene too, and the roots are those of the board alone.
    EXPECT_EQ(Roots(), BOARD_ROOTS);
}

}  // namespace
