// The instruments the control hosts: AddMeter makes, loads and places them from the models of
// tests/data/instruments and gives them the control's callbacks; a new one replaces its own
// kind, and the digital multimeter and the oscilloscope exclude each other; DelAddedMeter and
// the control's end take them out of the scene.
#include "ControlTestSupport.h"
#include "control/CannedReadings.h"
#include "control/ProbeContacts.h"

namespace {

std::u16string InstrumentModel(const char* pszName) {
    return Utf8ToU16(std::string(WB_TEST_DATA) + "/instruments/" + pszName);
}

const char* ModelOf(SHORT nType) {
    switch (nType) {
        case METER_TYPE_MULTIMETER:
            return "multimeter.wrl";
        case METER_TYPE_OSCILLOSCOPE:
            return "oscilloscope.wrl";
        default:
            return "pointer_multimeter.wrl";
    }
}

class InstrumentHostingTest : public CControlTest {
protected:
    void SetUp() override { ASSERT_EQ(StartUp(), S_OK); }

    HRESULT Add(SHORT nType) {
        auto [nX, nY] = PixelOf(0.0f, 0.0f, 0.12f);
        HRESULT hr = control->AddMeter(ComBstr(InstrumentModel(ModelOf(nType))), nX, nY, nType);
        if (control->pMultimeter) vecMade.push_back(control->pMultimeter);
        if (control->pOscilloscope) vecMade.push_back(control->pOscilloscope);
        if (control->pPointerMultimeter) vecMade.push_back(control->pPointerMultimeter);
        return hr;
    }

    // Whether an instrument's top nodes are in the scene's root, and it listens to the engine.
    bool InScene(CInstrument* pInstrument) {
        const ComPtr<IVrmlNodeArray>& pNodes = pInstrument->ModelNodes();
        LONG nCount = 0;
        if (!pNodes || FAILED(pNodes->Count(&nCount)) || nCount == 0) return false;
        const std::vector<std::u16string> vecRoot = RootNames(engine);
        for (LONG i = 0; i < nCount; ++i) {
            ComPtr<IVrmlNode> pNode;
            pNodes->Item(i, pNode.ReleaseAndGetAddressOf());
            if (std::find(vecRoot.begin(), vecRoot.end(), NodeName(pNode)) == vecRoot.end()) return false;
        }
        return pInstrument->AdviceCount() > 0;
    }

    // Every instrument made stands in the scene exactly while the control holds it.
    void ExpectOnlyTheHeldInScene() {
        for (const ComPtr<CInstrument>& pMade : vecMade) {
            bool bHeld = pMade.Get() == control->pMultimeter.Get() || pMade.Get() == control->pOscilloscope.Get() ||
                         pMade.Get() == control->pPointerMultimeter.Get();
            EXPECT_EQ(InScene(pMade), bHeld);
        }
    }

    std::vector<ComPtr<CInstrument>> vecMade;
};

TEST_F(InstrumentHostingTest, EachAddMeterReplacesItsKindAndTheDigitalOnesExcludeTheOscilloscope) {
    const struct {
        const char* pszWhat;
        std::vector<SHORT> vecTypes;
        bool bMultimeter, bOscilloscope, bPointer;
    } kCases[] = {
        {"1 twice", {1, 1}, true, false, false},  {"1 then 2", {1, 2}, false, true, false},
        {"2 then 1", {2, 1}, true, false, false}, {"3 then 1", {3, 1}, true, false, true},
        {"3 twice", {3, 3}, false, false, true},  {"1, 3, 2", {1, 3, 2}, false, true, true},
        {"4", {4}, false, false, false},          {"0 and -1 after 1", {1, 0, -1}, true, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::vector<std::u16string> vecRootBefore = RootNames(engine);
        for (SHORT nType : c.vecTypes) EXPECT_EQ(Add(nType), S_OK);
        EXPECT_EQ(static_cast<bool>(control->pMultimeter), c.bMultimeter);
        EXPECT_EQ(static_cast<bool>(control->pOscilloscope), c.bOscilloscope);
        EXPECT_EQ(static_cast<bool>(control->pPointerMultimeter), c.bPointer);
        // What was replaced left the scene; only what is held stands in it.
        ExpectOnlyTheHeldInScene();

        EXPECT_EQ(control->DelAddedMeter(), S_OK);
        EXPECT_FALSE(control->pMultimeter);
        EXPECT_FALSE(control->pOscilloscope);
        EXPECT_FALSE(control->pPointerMultimeter);
        ExpectOnlyTheHeldInScene();
        EXPECT_EQ(RootNames(engine), vecRootBefore);
        vecMade.clear();
    }
    // With nothing there DelAddedMeter has nothing to do.
    EXPECT_EQ(control->DelAddedMeter(), S_OK);
}

TEST_F(InstrumentHostingTest, EachInstrumentGetsTheControlsCallbacksAndNoPlaceCallback) {
    ASSERT_EQ(Add(METER_TYPE_MULTIMETER), S_OK);
    ASSERT_EQ(Add(METER_TYPE_POINTER), S_OK);
    ASSERT_TRUE(control->pMultimeter && control->pPointerMultimeter);
    EXPECT_EQ(control->pMultimeter->pfnMeasure, &MeasureMultimeter);
    EXPECT_EQ(control->pMultimeter->pfnRedProbe, &MultimeterRedProbeContact);
    EXPECT_EQ(control->pMultimeter->pfnBlackProbe, &MultimeterBlackProbeContact);
    EXPECT_EQ(control->pMultimeter->pfnPlace, nullptr);
    EXPECT_EQ(control->pPointerMultimeter->pfnMeasure, &MeasurePointerMultimeter);
    EXPECT_EQ(control->pPointerMultimeter->pfnRedProbe, &MultimeterRedProbeContact);
    EXPECT_EQ(control->pPointerMultimeter->pfnBlackProbe, &PointerMultimeterBlackProbeContact);
    EXPECT_EQ(control->pPointerMultimeter->pfnPlace, nullptr);
    EXPECT_TRUE(control->pMultimeter->bPlaced);
    EXPECT_TRUE(control->pPointerMultimeter->bPlaced);

    ASSERT_EQ(Add(METER_TYPE_OSCILLOSCOPE), S_OK);
    ASSERT_TRUE(control->pOscilloscope);
    EXPECT_EQ(control->pOscilloscope->pfnMeasure, &MeasureOscilloscope);
    EXPECT_EQ(control->pOscilloscope->pfnRedProbe, &OscilloscopeRedProbeContact);
    EXPECT_EQ(control->pOscilloscope->pfnBlackProbe, &OscilloscopeBlackProbeContact);
    EXPECT_EQ(control->pOscilloscope->pfnPlace, nullptr);
}

TEST_F(InstrumentHostingTest, TheControlsEndTakesItsInstrumentsOutOfTheScene) {
    ASSERT_EQ(Add(METER_TYPE_OSCILLOSCOPE), S_OK);
    ASSERT_EQ(Add(METER_TYPE_POINTER), S_OK);
    ExpectOnlyTheHeldInScene();
    control.reset();
    for (const ComPtr<CInstrument>& pMade : vecMade) {
        EXPECT_FALSE(InScene(pMade));
        EXPECT_EQ(pMade->AdviceCount(), 0u);
    }
}

TEST_F(InstrumentHostingTest, WithoutAnEngineTheInstrumentIsMadeAndItsLoadSaysSo) {
    Restart();
    ui->vecBoxes.clear();
    EXPECT_EQ(control->AddMeter(ComBstr(InstrumentModel("multimeter.wrl")), 10, 10, METER_TYPE_MULTIMETER), S_OK);
    ASSERT_TRUE(control->pMultimeter);
    EXPECT_EQ(control->pMultimeter->pfnMeasure, &MeasureMultimeter);
    ASSERT_EQ(ui->vecBoxes.size(), 1u);
    EXPECT_EQ(ui->vecBoxes[0].strText, MULTIMETER_KIND.texts.pszNoEngine);
    EXPECT_EQ(control->DelAddedMeter(), S_OK);
    EXPECT_FALSE(control->pMultimeter);
}

}  // namespace
