/*
 * Creates the control logic component by class id and checks what it records about calls to it.
 * Enter and Leave are noted in a record that can outlive the component, while the remaining
 * operations succeed without effect. A filler function shared by all instances may be installed,
 * and Enter then passes its four pointers to it. Since LastRecord follows the newest instance, an
 * older record has to be fetched before the next instance is created.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/components/ControlLogic.h"

namespace {

class ControlLogicTest : public ::testing::Test {
protected:
    // The registry member is constructed before this body runs, so the registrations fall inside
    // its scope and are undone with it.
    ControlLogicTest() { RegisterOutsideComponents(); }
    // The filler is static and would otherwise carry over into the next test.
    ~ControlLogicTest() override { CControlLogic::SetFiller(nullptr); }

    ComRegistryScope registry;
};

TEST_F(ControlLogicTest, RecordsEnterAndLeaveInOrder) {
    ComPtr<IControlLogic> pLogic;
    ASSERT_EQ(CoCreateInstanceAs(CLSID_ControlLogic, &pLogic), S_OK);
    int args1 = 0, args2 = 0, args3 = 0, elements = 0, other = 0;

    // These pointers must not survive: the record keeps the arguments of the latest Enter.
    EXPECT_EQ(pLogic->Enter(&other, &other, &other, &other), S_OK);
    EXPECT_EQ(pLogic->Leave(), S_OK);
    EXPECT_EQ(pLogic->Enter(&args1, &args2, &args3, &elements), S_OK);
    // The four operations between them do nothing.
    EXPECT_EQ(pLogic->Run(), S_OK);
    EXPECT_EQ(pLogic->Stop(), S_OK);
    EXPECT_EQ(pLogic->SetParameter(1, ComVariant(2)), S_OK);
    VARIANT value;
    // Set to another type first, so that VT_EMPTY can only come from the call.
    value.vt = VT_I4;
    EXPECT_EQ(pLogic->GetParameter(1, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);

    auto pRecord = CControlLogic::LastRecord();
    pLogic.Reset();  // the record outlives the component
    ASSERT_TRUE(pRecord);
    using enum ControlLogicCall;
    EXPECT_EQ(pRecord->vecCalls, (std::vector<ControlLogicCall>{Enter, Leave, Enter}));
    EXPECT_EQ(pRecord->nEnterCount, 2);
    EXPECT_EQ(pRecord->nLeaveCount, 1);
    EXPECT_EQ(pRecord->pArgs1, &args1);
    EXPECT_EQ(pRecord->pArgs2, &args2);
    EXPECT_EQ(pRecord->pArgs3, &args3);
    EXPECT_EQ(pRecord->pElements, &elements);
}

TEST_F(ControlLogicTest, EnterRunsTheInstalledFillerAndEachInstanceHasItsRecord) {
    std::vector<int> elements;
    // The filler gets untyped pointers and takes the fourth for a vector of int, so Enter must be
    // given exactly that while it is installed.
    CControlLogic::SetFiller([](void*, void*, void*, void* list) {
        static_cast<std::vector<int>*>(list)->push_back(7);
    });
    ComPtr<IControlLogic> pFirst, pSecond;
    ASSERT_EQ(CoCreateInstanceAs(CLSID_ControlLogic, &pFirst), S_OK);
    auto pFirstRecord = CControlLogic::LastRecord();
    ASSERT_EQ(CoCreateInstanceAs(CLSID_ControlLogic, &pSecond), S_OK);

    pSecond->Enter(nullptr, nullptr, nullptr, &elements);
    EXPECT_EQ(elements, std::vector<int>{7});
    EXPECT_EQ(CControlLogic::LastRecord()->nEnterCount, 1);
    EXPECT_EQ(pFirstRecord->nEnterCount, 0);

    CControlLogic::SetFiller(nullptr);
    pSecond->Enter(nullptr, nullptr, nullptr, &elements);
    EXPECT_EQ(elements, std::vector<int>{7});
}

}  // namespace
