// The control's measure callbacks: the readings of every stock page group under both of its
// ids, the defaults, and what the callbacks write to the instruments on the way.
#include "control/CannedReadings.h"
#include "control/WirebayMain.h"
#include "tests/instruments/InstrumentTestSupport.h"

namespace {

// One probe placement with its expected reading. A row is run once for each id in vecPages and for
// both multimeters, so the expected values have to hold under every id it lists.
struct CMeterCase {
    const char* pszWhat;
    std::vector<std::u16string> vecPages;
    std::u16string strRed, strBlack;
    // A row that expects the defaults holds fR 0 for the digital multimeter, and the test turns
    // that into -1 for the pointer one.
    float fV, fR;   // what the digital multimeter reads; the pointer one reads -1 for a default fR
    // Needed beside fR because it selects the expected pointer resistance: a matched row gives the
    // same fR on both meters, a default row does not.
    bool bPageRow;  // a page row gave it (else the defaults)
};

// Each of these lists holds the two ids of one page group; a reading found under one id must be
// found under the other as well.
const std::vector<std::u16string> NE555_LED = {u"564", u"1050"};
const std::vector<std::u16string> CD4069 = {u"37", u"1006"};
const std::vector<std::u16string> CD4013 = {u"1010", u"483"};
const std::vector<std::u16string> CD4060 = {u"550", u"1030"};

const std::vector<CMeterCase>& MeterCases() {
    // Rows that differ in one detail mark the limits of the lookup. R3_1 to R3_2 reads 510 on the
    // NE555_LED pages but the defaults on the CD4069 pages, and r3_1 in lower case matches
    // nothing. Among the pages outside the table, 5640 begins like the listed 564, so a match on
    // the beginning of an id would fail here.
    static const std::vector<CMeterCase> cases = {
        {"R3 across", NE555_LED, u"R3_1", u"R3_2", 0, 510, true},
        {"R3 across, probes swapped", NE555_LED, u"R3_2", u"R3_1", 0, 510, true},
        {"NE555 output", NE555_LED, u"NE555_3", u"GND_1", 5, 510, true},
        {"R3_2 to LED2", NE555_LED, u"R3_2", u"LED2_1", 5, 510, true},
        {"LED2 anode", NE555_LED, u"LED2_1", u"R3_1", 5, 510, true},
        {"black not set", NE555_LED, u"R3_2", u"", 0, 0, false},
        {"both on one terminal", NE555_LED, u"R3_2", u"R3_2", 0, 0, false},
        {"case matters", NE555_LED, u"r3_1", u"R3_2", 0, 0, false},
        {"CD4069 pin 1", CD4069, u"CD4069_1", u"GND_1", 5, 1000, true},
        {"CD4069 pin 3", CD4069, u"CD4069_3", u"GND_1", 5, 1000, true},
        {"CD4069 pin 5", CD4069, u"CD4069_5", u"GND_1", 5, 1000, true},
        {"CD4069 pin 9", CD4069, u"CD4069_9", u"GND_1", 5, 1000, true},
        {"CD4069 unlisted pin", CD4069, u"CD4069_2", u"GND_1", 0, 0, false},
        {"CD4069 contacts not different", CD4069, u"CD4069_3", u"CD4069_3", 0, 0, false},
        {"another group's row", CD4069, u"R3_1", u"R3_2", 0, 0, false},
        {"CD4013 pin 12", CD4013, u"CD4013_12", u"GND_1", 5, 1000, true},
        {"R2_1 twice: no test for different", CD4013, u"R2_1", u"R2_1", 5, 1000, true},
        {"R2_2", CD4013, u"R2_2", u"GND_1", 5, 1000, true},
        {"CD4013 black not set", CD4013, u"R2_2", u"", 0, 0, false},
        {"CD4060 pin 7", CD4060, u"CD4060_7", u"GND_1", 5, 1000, true},
        {"CD4060 pin 9", CD4060, u"CD4060_9", u"GND_1", 5, 1000, true},
        {"CD4060 pin 13", CD4060, u"CD4060_13", u"GND_1", 5, 1000, true},
        {"CD4060 contacts not different", CD4060, u"CD4060_7", u"CD4060_7", 0, 0, false},
        {"a page not in the table", {u"100", u"", u"5640"}, u"R3_1", u"R3_2", 0, 0, false},
    };
    return cases;
}

class CannedReadingsTest : public InstrumentTestBase {
protected:
    void SetUp() override {
        InstrumentTestBase::SetUp();
        // Lets the first test see any text that reaches the host window; it expects none.
        control->hHostWnd = host.Handle();
        ASSERT_EQ(pDigital->Load(PutModel(folder, "multimeter.wrl", EModelForm::Plain), pEngine), 0);
        ASSERT_EQ(pPointer->Load(PutModel(folder, "pointer_multimeter.wrl", EModelForm::Plain), pEngine), 0);
        ASSERT_EQ(pScope->Load(400, 300, PutModel(folder, "oscilloscope.wrl", EModelForm::Plain), pEngine), 0);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the instruments leave the
        // scene while they and the control still exist.
        pDigital->RemoveFromScene();
        pPointer->RemoveFromScene();
        pScope->RemoveFromScene();
    }

    // Sets the page and both contacts before calling the callback, since the reading depends on
    // all three. bPointer alone picks the callback, so it has to fit the meter passed in. The
    // callback returns a raw pointer that the caller owns; the unique_ptr releases it.
    std::unique_ptr<CMultimeterReading> Measure(CMultimeter* pMeter, bool bPointer, const std::u16string& strPage,
                                                const std::u16string& strRed, const std::u16string& strBlack) {
        control->put_PageID(ComBstr(strPage));
        pMeter->SetRedPoint(strRed);
        pMeter->SetBlackPoint(strBlack);
        return std::unique_ptr<CMultimeterReading>(bPointer ? MeasurePointerMultimeter(pMeter, 0)
                                                            : MeasureMultimeter(pMeter, 0));
    }

    // Held by pointer so that a test can destroy the control while the instruments live on. The
    // callbacks are not passed the control, only the instrument.
    std::unique_ptr<CWirebayMain> control = std::make_unique<CWirebayMain>();
    CShowInfoHost host;
    ComPtr<CMultimeter> pDigital = MakeCom<CMultimeter>();
    // Held as its base type, so Measure takes either meter.
    ComPtr<CMultimeter> pPointer{MakeCom<CPointerMultimeter>()};
    ComPtr<COscilloscope> pScope = MakeCom<COscilloscope>();
};

TEST_F(CannedReadingsTest, MultimetersReadTheirPageRowsUnderEitherIdAndTheDefaultsElsewhere) {
    for (bool bPointer : {false, true}) {
        for (const auto& c : MeterCases()) {
            for (const auto& strPage : c.vecPages) {
                SCOPED_TRACE(std::string(bPointer ? "pointer: " : "digital: ") + c.pszWhat + " on " +
                             U16ToUtf8(strPage));
                auto pReading =
                    Measure(bPointer ? pPointer.Get() : pDigital.Get(), bPointer, strPage, c.strRed, c.strBlack);
                ASSERT_TRUE(pReading);
                EXPECT_EQ(pReading->fV, c.fV);
                // On CD4069_2 to GND_1, which has no row, the digital meter must read 0 and the
                // pointer one -1; on CD4069_1 to GND_1 both must read 1000.
                EXPECT_EQ(pReading->fR, bPointer && !c.bPageRow ? -1.0f : c.fR);
                EXPECT_EQ(pReading->fA, 0.0f);
                EXPECT_FALSE(pReading->bConnect);
                EXPECT_TRUE(pReading->bDC);
            }
        }
    }
    // Checked after all rows: neither a match nor a miss may show a text or a message box.
    EXPECT_TRUE(host.vecTexts.empty());
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(CannedReadingsTest, ThePointerMultimeterReadsItsOwnContactsOnEveryPage) {
    const struct {
        std::u16string strRed;
        float fV;
    } contacts[] = {{u"U1_2", 4}, {u"U1_6", 4.6f}, {u"U1_9", 5},  {u"U1_13", 5.6f},
                    {u"U2_6", 6}, {u"U2_9", 6.5f}, {u"U2_13", 7}, {u"U2_3", 5}};
    for (const auto& contact : contacts) {
        // Two listed pages and one that is not in the table, to show that these contacts do not
        // depend on the page.
        for (const std::u16string strPage : {u"37", u"564", u"100"}) {
            SCOPED_TRACE(U16ToUtf8(contact.strRed) + " on " + U16ToUtf8(strPage));
            auto pReading = Measure(pPointer, true, strPage, contact.strRed, u"GND_1");
            EXPECT_EQ(pReading->fV, contact.fV);
            // These contacts supply only the voltage; the resistance keeps its default. U1_6 on
            // page 564 reads 4.6 and -1.
            EXPECT_EQ(pReading->fR, -1.0f);
            EXPECT_EQ(pReading->fA, 0.0f);
            // The digital multimeter knows none of them.
            auto pDigitalReading = Measure(pDigital, false, strPage, contact.strRed, u"GND_1");
            EXPECT_EQ(pDigitalReading->fV, 0.0f);
            EXPECT_EQ(pDigitalReading->fR, 0.0f);
        }
    }
    // Black missing or the same contact: the defaults.
    EXPECT_EQ(Measure(pPointer, true, u"37", u"U1_6", u"")->fV, 0.0f);
    // U2_3 against GND_1 reads 5, so the 0 here comes from the two contacts being equal.
    EXPECT_EQ(Measure(pPointer, true, u"37", u"U2_3", u"U2_3")->fV, 0.0f);
    // A page row that matched stays when the red contact is no U contact.
    auto pReading = Measure(pPointer, true, u"564", u"R3_2", u"LED2_1");
    EXPECT_EQ(pReading->fV, 5.0f);
    // The resistance shows which source answered: U1_9 also reads 5 volts, but with -1 here
    // instead of 510.
    EXPECT_EQ(pReading->fR, 510.0f);
}

TEST_F(CannedReadingsTest, MultimeterCallbacksSetRangeModeTwoFirst) {
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pDigital->pRangeNode, {u"Mode"});
    pLog->Watch(pPointer->pRangeNode, {u"Mode"});
    Measure(pDigital, false, u"564", u"R3_1", u"R3_2");
    Measure(pPointer, true, u"564", u"R3_1", u"R3_2");
    // Both meters log into one list without naming the node, so one entry per call is expected; a
    // missing or additional write changes the length.
    EXPECT_EQ(pLog->vecEntries, (std::vector<std::string>{"Mode=2", "Mode=2"}));
    pLog->Unwatch();
}

TEST_F(CannedReadingsTest, TheOscilloscopeReadsItsPagesAndSetsDigitOptionAndBaseline) {
    // These two writes open every call, whether or not the contact is found.
    const std::vector<std::string> RESET = {"digitOption=2", "Baseline=0"};
    // A miss reads frequency 20 and 0 volts. The second NE555 also has frequency 20, so its
    // voltage and its additional dial writes are what tell it from a miss.
    const struct {
        const char* pszWhat;
        std::vector<std::u16string> vecPages;
        std::u16string strRed;
        std::int32_t nFrequency;
        float fV;
        std::vector<std::string> vecMore;  // written after the two of every call
    } cases[] = {
        {"first NE555", {u"24", u"1002"}, u"NE555a_3", 2, 5, {"digitOption=1", "Baseline=5"}},
        {"second NE555", {u"24", u"1002"}, u"NE555b_3", 20, 5, {"digitOption=1", "Baseline=5"}},
        {"third NE555", {u"24", u"1002"}, u"NE555c_3", 80, 5, {"digitOption=1", "Baseline=5"}},
        {"no red contact", {u"24", u"1002"}, u"", 20, 0, {}},
        {"another pin", {u"24", u"1002"}, u"NE555a_2", 20, 0, {}},
        {"CD4060 clock", {u"546", u"1014"}, u"CD4060_3", 30, 0, {"digitOption=0"}},
        {"CD4013 input", {u"546", u"1014"}, u"CD4013_1", 30, 0, {"digitOption=0"}},
        {"another group's contact", {u"546", u"1014"}, u"NE555a_3", 20, 0, {}},
        {"a page not in the table", {u"100", u"564"}, u"NE555a_3", 20, 0, {}},
    };
    auto pLog = MakeCom<CFieldLog>();
    // Set_V and frequency are watched although no case expects them: the callback only returns
    // these values, and a write of its own would appear as an extra entry.
    pLog->Watch(pScope->pDialNode, {u"digitOption", u"Baseline", u"Set_V", u"frequency"});
    for (const auto& c : cases) {
        for (const auto& strPage : c.vecPages) {
            // Unlike the multimeters, the oscilloscope must give the same reading with the black
            // contact unset.
            for (const std::u16string strBlack : {u"", u"GND_1"}) {
                SCOPED_TRACE(std::string(c.pszWhat) + " on " + U16ToUtf8(strPage) + " black " + U16ToUtf8(strBlack));
                // Cleared before the page and contacts are set, so a watched write caused by
                // setting them would also fail the comparison.
                pLog->vecEntries.clear();
                control->put_PageID(ComBstr(strPage));
                pScope->SetRedPoint(c.strRed);
                pScope->SetBlackPoint(strBlack);
                std::unique_ptr<COscilloscopeReading> pReading(MeasureOscilloscope(pScope, 0));
                ASSERT_TRUE(pReading);
                EXPECT_EQ(pReading->nFrequency, c.nFrequency);
                EXPECT_EQ(pReading->fV, c.fV);
                EXPECT_FALSE(pReading->bDC);
                std::vector<std::string> vecExpected = RESET;
                vecExpected.insert(vecExpected.end(), c.vecMore.begin(), c.vecMore.end());
                EXPECT_EQ(pLog->vecEntries, vecExpected);
            }
        }
    }
    pLog->Unwatch();
}

TEST_F(CannedReadingsTest, OneOscilloscopeMeasurementWritesTheDialInItsOrder) {
    // Here the instrument calls the callback itself when its power button is pressed, which shows
    // how the two sets of dial writes follow each other.
    pScope->pfnMeasure = MeasureOscilloscope;
    control->put_PageID(ComBstr(u"24"));
    pScope->strRedPoint = u"NE555a_3";
    pScope->strBlackPoint = u"GND_1";
    // Has to be set before the press, because the expected reset entry carries this time.
    VrmlTestSetTime(pEngine, 4.5);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pScope->pDialNode, {u"digitOption", u"Baseline", u"Set_V", u"frequency", u"reset"});
    ASSERT_EQ(Press(pEngine, u"OS_Power"), S_OK);
    // The first four entries are the callback's, as in the test above. The instrument then passes
    // on the returned reading: fV 5 with bDC false becomes 5.000000@AC, nFrequency 2 follows, and
    // reset comes last.
    EXPECT_EQ(pLog->vecEntries, (std::vector<std::string>{"digitOption=2", "Baseline=0", "digitOption=1", "Baseline=5",
                                                          "Set_V=5.000000@AC", "frequency=2", "reset=4.5"}));
    pLog->Unwatch();
}

TEST_F(CannedReadingsTest, WithoutControlOrInstrumentThereIsNoReading) {
    // The control still exists here, so the missing instrument alone has to give the null result.
    EXPECT_EQ(MeasureMultimeter(nullptr, 0), nullptr);
    EXPECT_EQ(MeasurePointerMultimeter(nullptr, 0), nullptr);
    EXPECT_EQ(MeasureOscilloscope(nullptr, 0), nullptr);
    auto pLog = MakeCom<CFieldLog>();
    pLog->Watch(pDigital->pRangeNode, {u"Mode"});
    pLog->Watch(pScope->pDialNode, {u"digitOption"});
    // From here the instruments are valid and only the control is gone.
    control.reset();
    EXPECT_EQ(MeasureMultimeter(pDigital, 0), nullptr);
    EXPECT_EQ(MeasurePointerMultimeter(pPointer, 0), nullptr);
    EXPECT_EQ(MeasureOscilloscope(pScope, 0), nullptr);
    // The control has to be looked for before anything is written; otherwise Mode=2 or
    // digitOption=2, the first write of a normal call, would be logged.
    EXPECT_TRUE(pLog->vecEntries.empty());
    pLog->Unwatch();
}

}  // namespace
