// The switches between wiring and control logic: the four lists go to the control-logic
// component (platform/components' stand-in records what it gets), and the way back starts the
// click animation of every element that the component listed.
#include "ControlTestSupport.h"

namespace {

// A node with an SFTime "SetClick_in", one whose "SetClick_in" is of another type, one without.
const char* const CLICK_NODES =
    "PROTO Clicker [ exposedField SFTime SetClick_in 0 ] { Group {} }\n"
    "PROTO WrongClicker [ exposedField SFInt32 SetClick_in 7 ] { Group {} }\n"
    "Clicker {} WrongClicker {} Group {}\n";

class ControlLogicHostingTest : public CControlTest {
protected:
    ~ControlLogicHostingTest() override {
        CControlLogic::SetFiller(nullptr);
        if (control) control->vecLogicElements.clear();
    }

    ComPtr<IVrmlNode> ClickNode(LONG nIndex) {
        ComPtr<IVrmlNode> pNode;
        EXPECT_EQ(pClickNodes->Item(nIndex, pNode.ReleaseAndGetAddressOf()), S_OK);
        return pNode;
    }
    // An element of the loaded schematic, its one animation on the node given.
    CElectricElement* Element(std::size_t nIndex, IVrmlNode* pAnimNode) {
        CElectricElement* pElement = control->vecElements.at(nIndex);
        pElement->vecAnimations.assign(1, CElementAnimation());
        pElement->vecAnimations[0].pAnimNode = pAnimNode;
        return pElement;
    }
    double ClickTime() {
        DOUBLE d = -1;
        ComPtr<IVrmlSFTime> pTime = g_FieldHelper.GetField(ClickNode(0), u"SetClick_in").As<IVrmlSFTime>();
        if (pTime) pTime->Get(&d);
        return d;
    }
    LONG WrongClickValue() { return Int32Field(ClickNode(1), u"SetClick_in"); }

    ComPtr<IVrmlNodeArray> pClickNodes = NodesFromText(engine, CLICK_NODES);
};

TEST_F(ControlLogicHostingTest, TheComponentGetsTheFourListsAndTheWayBackStartsTheListedAnimations) {
    ASSERT_EQ(StartUp(), S_OK);
    ASSERT_TRUE(control->pControlLogic);
    ASSERT_EQ(control->vecElements.size(), 3u);
    std::shared_ptr<const ControlLogicRecord> pRecord = CControlLogic::LastRecord();
    ASSERT_TRUE(pRecord);
    // The component lists an element without animations, one on the wrong clicker, one on a
    // node without the field, one with an empty node, and last the clicker's.
    CElectricElement unanimated;
    CElectricElement emptyNode;
    emptyNode.vecAnimations.resize(1);
    CControlLogic::SetFiller([&](void*, void*, void*, void* pElements) {
        auto& vecListed = *static_cast<std::vector<CElectricElement*>*>(pElements);
        vecListed = {&unanimated, Element(1, ClickNode(1)), Element(2, ClickNode(2)), &emptyNode,
                     Element(0, ClickNode(0))};
    });

    EXPECT_EQ(control->SwitchToControlLogic(), S_OK);
    EXPECT_TRUE(control->bControlLogic);
    EXPECT_EQ(pRecord->vecCalls, std::vector<ControlLogicCall>{ControlLogicCall::Enter});
    EXPECT_EQ(pRecord->pArgs1, &control->vecLogicArg1);
    EXPECT_EQ(pRecord->pArgs2, &control->vecLogicArg2);
    EXPECT_EQ(pRecord->pArgs3, &control->vecLogicArg3);
    EXPECT_EQ(pRecord->pElements, &control->vecLogicElements);
    ASSERT_EQ(control->vecLogicElements.size(), 5u);

    VrmlTestSetTime(engine, 12.5);
    EXPECT_EQ(control->SwitchToConnection(), S_OK);
    EXPECT_FALSE(control->bControlLogic);
    EXPECT_EQ(pRecord->vecCalls, (std::vector<ControlLogicCall>{ControlLogicCall::Enter, ControlLogicCall::Leave}));
    EXPECT_EQ(ClickTime(), 12.5);
    EXPECT_EQ(WrongClickValue(), 7);

    // Each call does its steps whatever the mode: twice back, then twice in.
    VrmlTestSetTime(engine, 20.0);
    EXPECT_EQ(control->SwitchToConnection(), S_OK);
    EXPECT_EQ(ClickTime(), 20.0);
    EXPECT_EQ(control->SwitchToControlLogic(), S_OK);
    EXPECT_EQ(control->SwitchToControlLogic(), S_OK);
    EXPECT_TRUE(control->bControlLogic);
    EXPECT_EQ(pRecord->nEnterCount, 3);
    EXPECT_EQ(pRecord->nLeaveCount, 2);
}

TEST_F(ControlLogicHostingTest, WithoutTheComponentTheSwitchesOnlySetTheModeAndStartTheAnimations) {
    CoRevokeClass(CLSID_ControlLogic);
    ASSERT_EQ(StartUp(), S_OK);
    ASSERT_FALSE(control->pControlLogic);
    EXPECT_EQ(control->SwitchToControlLogic(), S_OK);
    EXPECT_TRUE(control->bControlLogic);
    EXPECT_TRUE(control->vecLogicElements.empty());

    // The lists stay the control's; what is in them is used on the way back.
    control->vecLogicElements = {Element(0, ClickNode(0))};
    VrmlTestSetTime(engine, 3.0);
    EXPECT_EQ(control->SwitchToConnection(), S_OK);
    EXPECT_FALSE(control->bControlLogic);
    EXPECT_EQ(ClickTime(), 3.0);
}

TEST_F(ControlLogicHostingTest, WithoutTheEngineNoAnimationStarts) {
    ASSERT_EQ(StartUp(), S_OK);
    control->vecLogicElements = {Element(0, ClickNode(0))};
    ASSERT_EQ(control->putEngineDisp(nullptr), S_OK);
    VrmlTestSetTime(engine, 3.0);
    EXPECT_EQ(control->SwitchToConnection(), S_OK);
    EXPECT_EQ(ClickTime(), 0.0);
    EXPECT_FALSE(control->bControlLogic);
    EXPECT_EQ(CControlLogic::LastRecord()->nLeaveCount, 1);
}

TEST_F(ControlLogicHostingTest, AnEmptyListWithoutTheComponentChangesOnlyTheMode) {
    CoRevokeClass(CLSID_ControlLogic);
    ASSERT_EQ(StartUp(), S_OK);
    control->bControlLogic = true;
    const std::size_t nBoxes = ui->vecBoxes.size();
    EXPECT_EQ(control->SwitchToConnection(), S_OK);
    EXPECT_FALSE(control->bControlLogic);
    EXPECT_EQ(ui->vecBoxes.size(), nBoxes);
    EXPECT_EQ(ClickTime(), 0.0);
}

}  // namespace
