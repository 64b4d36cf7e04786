// The final check on the training fixture: components dropped through the assembly, wires drawn
// on the back face through the wiring, weld points set with key K, then ValidateFinally with
// its two counts, its report and the running lights.
#include "ControlTestSupport.h"

namespace {

// The report is compared as a whole, so the five line ends after the sentence are part of what is
// expected.
const char16_t* const NOTHING_WIRED_REPORT = u"    没有任何连接存在。\r\n\r\n\r\n\r\n\r\n";
// The middle section of a longer report. The tests with wrong wires join it between their own
// first and last sections; CLEAN_REPORT has to repeat the words, because a pointer cannot take
// part in joining literals.
const char16_t* const MATERIAL_CLEAN =
    u"    线的材料选择上无错误。\r\n(注意：故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)\r\n";
// Three sections with two blank lines between them, in a fixed order: wrong connections, wire
// material, missing connections.
const char16_t* const CLEAN_REPORT =
    u"    无接线错误，所有接线均配对原理图上的连接。\r\n"
    u"\r\n\r\n"
    u"    线的材料选择上无错误。\r\n(注意：故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)\r\n"
    u"\r\n\r\n"
    u"    无连接丢失，原理图中的所有连接要求均符合。\r\n";

class FinalCheckTest : public CTrainingTest {};

// The first count is the number of missing connections, with -1 for no connection made at all; the
// second is the number of connection groups in the schematic, three here. An unwired board is not
// treated as an error, so the lights start as they do after a clean check.
TEST_F(FinalCheckTest, NothingWiredSendsMinusOneShowsTheOneLineAndStartsTheLights) {
    PlaceTheCircuit();
    // Counted after the start-up, so that the one extra timer further down can come from the check
    // alone.
    int nTimers = ActiveTimerCount();
    CCheck check = Check();
    EXPECT_EQ(check.hr, S_OK);
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{-1, 3}));
    EXPECT_EQ(check.strReport, NOTHING_WIRED_REPORT);
    EXPECT_TRUE(check.bShown);
    EXPECT_TRUE(control->vecUserConnections.empty());
    EXPECT_NE(control->nChaseTimerId, 0u);
    EXPECT_EQ(ActiveTimerCount(), nTimers + 1);
    // The check shows no message of its own.
    EXPECT_EQ(ui->vecBoxes.size(), 1u);  // the key help of the start-up
}

TEST_F(FinalCheckTest, EverythingWiredRightGivesTheThreeCleanLinesAndStartsTheLights) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}, {"R1_2", "L1_1"}, {"L1_2", "B1_2"}});
    // The welds come out device by device in the order of placing, not in the order of the wires:
    // the last wire ends on B1_2, yet that weld is second in the list.
    EXPECT_EQ(WeldNames(), (std::vector<std::u16string>{u"B1_1", u"B1_2", u"R1_1", u"R1_2", u"L1_1", u"L1_2"}));
    CCheck check = Check();
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{0, 3}));
    EXPECT_EQ(check.strReport, CLEAN_REPORT);
    EXPECT_TRUE(check.bShown);
    ASSERT_EQ(control->vecUserConnections.size(), 3u);
    EXPECT_EQ(control->vecUserConnections[0].ptA.ToText(), u"B1_1");
    EXPECT_EQ(control->vecUserConnections[0].ptB.ToText(), u"R1_1");
    // The index is the device's place in the order of dropping: B1 is 0 and R1 is 1.
    EXPECT_EQ(control->vecUserConnections[0].ptA.nEleIndex, 0);
    EXPECT_EQ(control->vecUserConnections[0].ptB.nEleIndex, 1);
    EXPECT_NE(control->nChaseTimerId, 0u);
}

TEST_F(FinalCheckTest, InterchangeablePinsTurnedRoundStillMatch) {
    PlaceTheCircuit();
    // R1 is wired the other way round: B1_1 goes to pin 2 and L1_1 to pin 1, while the schematic
    // asks for B1_1 with R1_1 and R1_2 with L1_1. Matching by bare names would report two wrong
    // and two missing connections; the clean report shows that the two pins may stand for each
    // other.
    WireAndWeld({{"B1_1", "R1_2"}, {"R1_1", "L1_1"}, {"L1_2", "B1_2"}});
    CCheck check = Check();
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{0, 3}));
    EXPECT_EQ(check.strReport, CLEAN_REPORT);
    EXPECT_NE(control->nChaseTimerId, 0u);
}

TEST_F(FinalCheckTest, WrongAndMissingWiringIsReportedAndKeepsTheLightsOff) {
    PlaceTheCircuit();
    // Neither wire joins two points of one schematic group, so both are listed as wrong and all
    // three groups remain unmet. The first count is therefore 3, the missing ones, and the two
    // wrong wires appear in the report text alone.
    WireAndWeld({{"B1_1", "L1_1"}, {"R1_2", "L1_2"}});
    CCheck check = Check();
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{3, 3}));
    EXPECT_EQ(
        check.strReport,
        std::u16string(u"    存在2个接线错误，这些错误连线均无法在原理图上找到相应的连接。\r\n"
                       u"(注意：错误连接在预览效果时将视为非连接状态)\r\n详细清单如下：\r\n"
                       u"错误1：连接点B1--1<1>到连接点L1--1<1>\r\n"
                       u"错误2：连接点R1--2<2>到连接点L1--2<2>\r\n"
                       u"\r\n\r\n") +
            MATERIAL_CLEAN +
            u"\r\n\r\n"
            u"    存在3个接线丢失，这些丢失的连接必须接上才能完全符合原理图的接线要求。\r\n"
            u"(注意：要保证连接不丢失，必须将分散后的几个组连接起来，方法是每个分散后的组中都取一个连接点出来让它们直接"
            u"或者间接连起来。）\r\n详细清单如下：\r\n"
            u"原理图的连接组1{B1--1,R1--1}丢失1个连接：{B1--1<1>},{R1--1<1>}\r\n"
            u"原理图的连接组2{B1--2,L1--2}丢失1个连接：{B1--2<2>},{L1--2<2>}\r\n"
            u"原理图的连接组3{R1--2,L1--1}丢失1个连接：{R1--2<2>},{L1--1<1>}\r\n");
    EXPECT_TRUE(check.bShown);
    EXPECT_EQ(control->nChaseTimerId, 0u);
}

TEST_F(FinalCheckTest, AShortAcrossTheBatteryIsAWrongConnection) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}, {"R1_2", "L1_1"}, {"L1_2", "B1_2"}, {"B1_1", "B1_2"}});
    CCheck check = Check();
    // The three required connections exist, so the missing count is 0 although the fourth wire is
    // wrong. The counts equal those of a clean check; it is the report and the lights that stay
    // off which show the difference.
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{0, 3}));
    EXPECT_EQ(check.strReport, std::u16string(u"    存在1个接线错误，这些错误连线均无法在原理图上找到相应的连接。\r\n"
                                              u"(注意：错误连接在预览效果时将视为非连接状态)\r\n详细清单如下：\r\n"
                                              u"错误1：连接点B1--1<1>到连接点B1--2<2>\r\n"
                                              u"\r\n\r\n") +
                                   MATERIAL_CLEAN + u"\r\n\r\n" +
                                   u"    无连接丢失，原理图中的所有连接要求均符合。\r\n");
    EXPECT_EQ(control->nChaseTimerId, 0u);
}

TEST_F(FinalCheckTest, AfterTheWiringIsTakenAwayTheCheckReportsNothingWired) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}, {"R1_2", "L1_1"}, {"L1_2", "B1_2"}});
    ASSERT_EQ(Check().counts, (std::pair<LONG, LONG>{0, 3}));

    // Wires deleted, weld points left: no made connection stays from the earlier check.
    std::vector<std::u16string> vecNames;
    // The names are collected first, because DeleteLine takes elements out of listLine and would
    // disturb a loop still running over it.
    for (const CLineData& line : control->pConnectionManage->listLine) vecNames.push_back(line.strLineName);
    for (const auto& strName : vecNames) control->pConnectionManage->DeleteLine(strName);
    ASSERT_TRUE(control->pConnectionManage->listLine.empty());
    // Six welds without a wire must not count as connections, so this makes sure they are still
    // there when the check runs.
    ASSERT_EQ(control->pAssembleObj->vecWeldPoints.size(), 6u);
    CCheck check = Check();
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{-1, 3}));
    EXPECT_EQ(check.strReport, NOTHING_WIRED_REPORT);
    EXPECT_TRUE(control->vecUserConnections.empty());
    EXPECT_TRUE(control->vecWeldPinPairs.empty());

    // Wires again, weld points taken away by key K's first step: nothing wired either.
    WireAndWeld({{"B1_1", "R1_1"}});
    // One right wire meets the group of B1_1 and R1_1 and leaves the other two groups missing,
    // hence 2 of 3.
    ASSERT_EQ(Check().counts, (std::pair<LONG, LONG>{2, 3}));
    // Called directly instead of through the key, which would at once set new welds on the ends of
    // the wire that is still there.
    control->pAssembleObj->RemoveAllWeldPoints();
    ASSERT_TRUE(control->pAssembleObj->vecWeldPoints.empty());
    check = Check();
    EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{-1, 3}));
    EXPECT_TRUE(control->vecUserConnections.empty());
}

TEST_F(FinalCheckTest, WithoutTheWiringObjectsTheCheckSeesNothingWired) {
    const char* apszWhy[] = {"no connection manager", "no assembly object"};
    for (const char* pszWhy : apszWhy) {
        SCOPED_TRACE(pszWhy);
        // A fresh engine and control for each round, since the round before has taken one of the
        // control's objects away.
        control.reset();
        engine = CreateVrmlEngine();
        VrmlTestSetViewport(engine, 800, 600);
        control = std::make_unique<CWirebayMain>();
        PlaceTheCircuit();
        WireAndWeld({{"B1_1", "R1_1"}, {"R1_2", "L1_1"}, {"L1_2", "B1_2"}});
        // The object is removed after the wiring is complete, so the result -1 comes from its
        // absence and not from an empty board.
        if (std::string(pszWhy) == "no connection manager")
            control->pConnectionManage.reset();
        else
            control->pAssembleObj.reset();
        CCheck check = Check();
        EXPECT_EQ(check.hr, S_OK);
        EXPECT_EQ(check.counts, (std::pair<LONG, LONG>{-1, 3}));
        EXPECT_EQ(check.strReport, NOTHING_WIRED_REPORT);
    }
}

TEST_F(FinalCheckTest, WithoutAReportWindowTheCheckStillCountsAndLights) {
    // Set before the start-up, which creates the report dialog: the dialog object then exists but
    // has no window.
    ui->setFailingTemplates.insert(110);
    PlaceTheCircuit();
    ASSERT_TRUE(control->pValidateInfDlg);
    EXPECT_FALSE(control->pValidateInfDlg->HasWindow());
    // Dropping the messages of the start-up leaves the messages of the two checks below as the
    // ones to be counted.
    host.vecMessages.clear();
    EXPECT_EQ(control->ValidateFinally(), S_OK);
    EXPECT_EQ(host.Validations(), (std::vector<std::pair<LONG, LONG>>{{-1, 3}}));
    EXPECT_NE(control->nChaseTimerId, 0u);
    // And without any report dialog object at all.
    control->pValidateInfDlg.reset();
    EXPECT_EQ(control->ValidateFinally(), S_OK);
    EXPECT_EQ(host.Validations().size(), 2u);
}

TEST_F(FinalCheckTest, ACheckWithErrorsStartsNoLightsAndLeavesRunningOnesRunning) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "L1_1"}});
    Check();
    EXPECT_EQ(control->nChaseTimerId, 0u);
    PumpTimers(3000);
    EXPECT_FALSE(control->bChaseStarted);

    // A clean check starts them; a later one with errors does not stop them.
    control->pAssembleObj->RemoveAllWeldPoints();
    // With the welds gone the wire no longer makes a connection, so the wrong wiring turns into
    // the case of nothing wired, and that starts the lights.
    Check();
    UINT_PTR nTimer = control->nChaseTimerId;
    ASSERT_NE(nTimer, 0u);
    int nTimers = ActiveTimerCount();
    // The key sets the welds again on the wire from B1_1 to L1_1. The wrong connection is back and
    // all three groups are missing once more.
    ASSERT_EQ(control->KeyDown('K'), S_OK);
    ASSERT_EQ(Check().counts.first, 3);
    // The same id and an unchanged number of timers mean that the failing check neither stopped
    // the timer nor replaced it.
    EXPECT_EQ(control->nChaseTimerId, nTimer);
    EXPECT_EQ(ActiveTimerCount(), nTimers);
    EXPECT_EQ(PumpTimers(1000), 1);
    EXPECT_TRUE(control->bChaseStarted);
}

TEST_F(FinalCheckTest, TwoCleanChecksMakeOneTimerAndTheChaseGoesOnWhereItWas) {
    PlaceTheCircuit();
    int nTimers = ActiveTimerCount();
    Check();
    UINT_PTR nTimer = control->nChaseTimerId;
    // The timer fires once a second, so 3000 ms give three calls, and each moves the chase on by
    // one step.
    EXPECT_EQ(PumpTimers(3000), 3);
    EXPECT_EQ(control->nChaseStep, 3);
    Check();
    EXPECT_EQ(control->nChaseTimerId, nTimer);
    EXPECT_EQ(ActiveTimerCount(), nTimers + 1);
    // The second check leaves the step at 3; the next tick takes it to 4 instead of beginning
    // again.
    EXPECT_EQ(control->nChaseStep, 3);
    EXPECT_EQ(PumpTimers(1000), 1);
    EXPECT_EQ(control->nChaseStep, 4);
}

TEST_F(FinalCheckTest, DestroyingTheControlStopsItsTimer) {
    PlaceTheCircuit();
    int nTimers = ActiveTimerCount();
    Check();
    ASSERT_EQ(ActiveTimerCount(), nTimers + 1);
    // The destructor has to end the timer and clear the global pointer, because the timer
    // procedure is static and reaches the control through that pointer.
    control.reset();
    EXPECT_EQ(ActiveTimerCount(), nTimers);
    EXPECT_EQ(PumpTimers(5000), 0);
    // A timer call that still came would find no control and do nothing.
    EXPECT_EQ(g_pMainControl, nullptr);
    CWirebayMain::LampChaseTimerProc(nullptr, WM_TIMER, 1, 0);
}

TEST_F(FinalCheckTest, AnOperationModeOtherThanTheWeldModesTakesNoWeldAction) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    ASSERT_EQ(control->pAssembleObj->vecWeldPoints.size(), 2u);
    // A mode that is neither normal nor one of the weld modes.
    ASSERT_EQ(control->setOperationMode(-1), S_OK);
    auto [nX, nY] = PixelOf(TerminalX("B1_1"), TERMINAL_Y, BOARD_BACK_Z);
    EXPECT_EQ(control->MouseDown(1, 0, nX, nY), S_OK);
    // The click on an already welded terminal adds no weld and removes none. The mode stays at -1
    // too, while the weld modes fall back to normal after one click.
    EXPECT_EQ(control->pAssembleObj->vecWeldPoints.size(), 2u);
    EXPECT_EQ(control->nWorkMode, -1);
}

}  // namespace
