// The running lights: the lamp search by object name, the switching of one lamp, and the chase
// table the timer steps through, on the training fixture's twelve lamps.
#include "ControlTestSupport.h"

namespace {

// Records which lamp animation got its toggle, as "lamp=animation" in order.
class CToggleRecorder : public ComObject<IVRMLEventCallback> {
public:
    // The id handed over at Advise comes back in pUserData and picks the name. An event whose user
    // data is null or not VT_I4 is dropped, while an id that was not entered in mapNames would
    // record an empty string, because operator[] inserts one.
    HRESULT OnEventOut(IUnknown*, VARIANT* pUserData, DOUBLE) override {
        if (pUserData && pUserData->vt == VT_I4) vecSeen.push_back(mapNames[pUserData->lVal]);
        return S_OK;
    }
    std::map<LONG, std::string> mapNames;
    std::vector<std::string> vecSeen;
};

// The lamp of a number in the chase model: D<n> with $107 / $1073 / animation.
ComPtr<IVrmlNode> AnimationNode(IVrmlNode* pLamp, const char16_t* pszName) {
    // Goes down two levels by position, first child of the lamp and first child of that, then
    // picks among the three animation entries by name, so their order does not matter. Gives null
    // when none of the three has the name.
    ComPtr<IVrmlNode> pHolder = ChildOf(pLamp, u"children", 0);
    ComPtr<IVrmlNode> pAnimated = ChildOf(pHolder, u"children", 0);
    for (LONG i = 0; i < 3; ++i) {
        ComPtr<IVrmlNode> pNode = ChildOf(pAnimated, u"animation", i);
        if (NodeName(pNode) == pszName) return pNode;
    }
    return nullptr;
}

class RunningLightsTest : public CTrainingTest {
protected:
    // The circuit with the running lights on the board, checked with nothing wired: the lights run.
    void StartTheLights() {
        // An ASSERT in this helper leaves only the helper: the calling test goes on after a
        // failure here.
        PlaceTheCircuit();
        Drop(u"chase.wrl", u"LP", 0.0f, -0.8f);
        // The check is what collects the lamps and starts the timer, so pLamps and nChaseTimerId
        // can be read only after it.
        ASSERT_EQ(Check().counts.first, -1);
        ASSERT_NE(control->nChaseTimerId, 0u);
        for (int i = 0; i < LAMP_COUNT; ++i) ASSERT_TRUE(control->pLamps[i]) << "lamp " << i + 1;
    }

    // Every animation of every lamp reports to the recorder.
    void Listen() {
        // Needs pLamps filled, so StartTheLights has to run first.
        const char16_t* apszStates[] = {LAMP_ANIM_STATE1, LAMP_ANIM_STATE2, LAMP_ANIM_STATE3};
        for (int nLamp = 1; nLamp <= LAMP_COUNT; ++nLamp) {
            for (int nState = 1; nState <= 3; ++nState) {
                ComPtr<IVrmlNode> pNode = AnimationNode(control->pLamps[nLamp - 1], apszStates[nState - 1]);
                ASSERT_TRUE(pNode) << nLamp << " " << nState;
                // Lamp and state share one number: lamp 12, state 3 gives 123, and lamp 1, state 2
                // gives 12. As the state stays below 10, no two pairs meet.
                LONG nId = nLamp * 10 + nState;
                pRecorder->mapNames[nId] = std::to_string(nLamp) + "=" + std::to_string(nState);
                ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, u"toggle");
                // The id goes in as an int so that the variant arrives as the VT_I4 that
                // OnEventOut asks for.
                ASSERT_EQ(pField->Advise(pRecorder.Get(), ComVariant(static_cast<int>(nId))), S_OK);
                vecAdvised.push_back(pField);
            }
        }
    }

    ~RunningLightsTest() override {
        // Runs while the recorder, the fields and the base fixture still live, so no field is left
        // reporting to a recorder that is gone.
        for (auto& pField : vecAdvised) pField->Unadvise(pRecorder.Get());
    }

    ComPtr<CToggleRecorder> pRecorder = MakeCom<CToggleRecorder>();
    std::vector<ComPtr<IVrmlField>> vecAdvised;
};

TEST_F(RunningLightsTest, TheChaseRunsOutAndBackOverTwelveTicks) {
    StartTheLights();
    Listen();
    // Each tick: the lamps that get state 1, then 3 (the pair going out), then 2 (the pair lit).
    const std::vector<std::string> kTicks[] = {
        {"1=2", "2=2"},
        {"2=1", "1=1", "2=3", "1=3", "4=2", "3=2"},
        {"4=1", "3=1", "4=3", "3=3", "6=2", "5=2"},
        {"6=1", "5=1", "6=3", "5=3", "8=2", "7=2"},
        {"8=1", "7=1", "8=3", "7=3", "10=2", "9=2"},
        {"10=1", "9=1", "10=3", "9=3", "12=2", "11=2"},
        {"12=1", "11=1", "12=3", "11=3", "10=2", "9=2"},
        {"10=1", "9=1", "10=3", "9=3", "8=2", "7=2"},
        {"8=1", "7=1", "8=3", "7=3", "6=2", "5=2"},
        {"6=1", "5=1", "6=3", "5=3", "4=2", "3=2"},
        {"4=1", "3=1", "4=3", "3=3", "2=2", "1=2"},
        {"2=1", "1=1", "2=3", "1=3", "4=2", "3=2"},
    };
    // Step k lights lamps 2k-1 and 2k: tick 6 reaches step 6 and lights 12 and 11, tick 7 goes
    // back to step 5 and lights 10 and 9.
    const int kSteps[] = {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2};
    // The direction turns on the tick that reaches an end, not on the one after: false from tick 6
    // at step 6, true again from tick 11 at step 1.
    const bool kForward[] = {true, true, true, true, true, false, false, false, false, false, true, true};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        pRecorder->vecSeen.clear();
        // One tick falls due per 1000 ms. Two in one pump would mix two rows of the table.
        ASSERT_EQ(PumpTimers(1000), 1);
        EXPECT_EQ(pRecorder->vecSeen, kTicks[i]);
        EXPECT_EQ(control->nChaseStep, kSteps[i]);
        EXPECT_EQ(control->bChaseForward, kForward[i]);
        EXPECT_TRUE(control->bChaseStarted);
    }
}

TEST_F(RunningLightsTest, ALampStateSwitchesOnlyItsOwnAnimation) {
    StartTheLights();
    Listen();
    // A state other than 1 or 2 counts as 3, as 7 and 0 show. A lamp number outside 1 to 12
    // switches nothing; lamp n sits at pLamps[n - 1], so 0 and 13 would miss the array.
    const struct {
        int nLamp, nState;
        std::vector<std::string> vecSeen;
    } kCases[] = {{3, 1, {"3=1"}}, {3, 2, {"3=2"}}, {3, 3, {"3=3"}}, {3, 7, {"3=3"}},
                  {3, 0, {"3=3"}}, {0, 1, {}},      {13, 1, {}},     {-1, 2, {}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nLamp) + " state " + std::to_string(c.nState));
        pRecorder->vecSeen.clear();
        control->SetLampState(c.nLamp, c.nState);
        EXPECT_EQ(pRecorder->vecSeen, c.vecSeen);
    }
    BOOL bToggle = FALSE;
    // Only the first case toggled state 1 of lamp 3, so the TRUE read here shows that the written
    // value stays in the field and is not taken back.
    ComPtr<IVrmlSFBool> pToggle =
        g_FieldHelper.GetField(AnimationNode(control->pLamps[2], LAMP_ANIM_STATE1), u"toggle").As<IVrmlSFBool>();
    ASSERT_TRUE(pToggle);
    pToggle->Get(&bToggle);
    EXPECT_EQ(bToggle, TRUE);
}

TEST_F(RunningLightsTest, LampsAreFoundByTheNumberBeforeTheirAt) {
    ASSERT_EQ(StartUp(), S_OK);
    ComPtr<IVrmlNode> pGroup =
        FirstNode(engine,
                  "_part_ { children [\n"
                  "  DEF A _part_ { _object_name_ \"D1@a\" }\n"
                  "  DEF B _part_ { _object_name_ \"D10@b\" }\n"
                  "  DEF C _part_ { _object_name_ \"D13@c\" }\n"
                  "  DEF E _part_ { _object_name_ \"XD2@e\" }\n"
                  "  DEF F _part_ { _object_name_ \"D2\" children [ DEF G _part_ { _object_name_ \"D2@g\" } ] }\n"
                  "] }\n");
    ASSERT_TRUE(pGroup);
    // The digits up to the @ are read as a whole, so D10 goes to slot 9 and not to D1's slot 0.
    // D13 is past the last lamp and XD2 does not begin with D. F has no @ and is no lamp, but its
    // children are searched and G is found there.
    control->CollectLamps(pGroup);
    EXPECT_EQ(NodeName(control->pLamps[0]), u"A");
    EXPECT_EQ(NodeName(control->pLamps[9]), u"B");
    EXPECT_EQ(NodeName(control->pLamps[1]), u"G");
    for (int i : {2, 3, 4, 5, 6, 7, 8, 10, 11}) EXPECT_FALSE(control->pLamps[i]) << i + 1;

    // A later find replaces an earlier one; a lamp the search does not find keeps its node.
    ComPtr<IVrmlNode> pLater = FirstNode(engine, "DEF H _part_ { _object_name_ \"D1@h\" }");
    // H has no group around it: the node handed over is tested itself, not just its children.
    control->CollectLamps(pLater);
    EXPECT_EQ(NodeName(control->pLamps[0]), u"H");
    EXPECT_EQ(NodeName(control->pLamps[9]), u"B");
    control->CollectLamps(nullptr);
}

TEST_F(RunningLightsTest, WithoutLampsTheTimerRunsAndChangesNothing) {
    PlaceTheCircuit();
    Check();
    ASSERT_NE(control->nChaseTimerId, 0u);
    for (const auto& pLamp : control->pLamps) EXPECT_FALSE(pLamp);
    // The step advances with the ticks even though there is no lamp to switch, so three ticks from
    // the start end at step 3.
    EXPECT_EQ(PumpTimers(3000), 3);
    EXPECT_EQ(control->nChaseStep, 3);
}

TEST_F(RunningLightsTest, TheSearchFailsQuietlyWhereTheEngineFails) {
    PlaceTheCircuit();
    Drop(u"chase.wrl", u"LP", 0.0f, -0.8f);
    // No named nodes: nothing is searched and no timer starts.
    VrmlTestFailCall(engine, u"IVrmlEngine::GetNamedNodes", E_FAIL);
    Check();
    EXPECT_EQ(control->nChaseTimerId, 0u);
    for (const auto& pLamp : control->pLamps) EXPECT_FALSE(pLamp);
    // No count: nothing is searched, but the timer starts.
    VrmlTestClearFailures(engine);
    // The earlier failure is cleared first, so the named nodes are found again and only the count
    // fails.
    VrmlTestFailCall(engine, u"IVrmlNodeCollection::Count", E_FAIL);
    Check();
    VrmlTestClearFailures(engine);
    EXPECT_NE(control->nChaseTimerId, 0u);
    for (const auto& pLamp : control->pLamps) EXPECT_FALSE(pLamp);
    EXPECT_EQ(PumpTimers(1000), 1);
}

TEST_F(RunningLightsTest, ALampWithoutItsAnimationNodesIsPassedOver) {
    ASSERT_EQ(StartUp(), S_OK);
    ComPtr<IVrmlNode> pGroup =
        FirstNode(engine,
                  "_part_ { children [\n"
                  "  DEF A _part_ { _object_name_ \"D1@a\" }\n"
                  "  DEF B _part_ { _object_name_ \"D2@b\" children [ DEF $107 Group {} ] }\n"
                  "  DEF C _part_ { _object_name_ \"D3@c\" children [ DEF $107 Group { children [\n"
                  "    DEF $1073 Group {} ] } ] }\n"
                  "] }\n");
    control->CollectLamps(pGroup);
    // The three lamps break off at successive levels of the walk: A has no child, B has an empty
    // $107, C has a $1073 without animations. The nine calls have to get through all of them.
    for (int nLamp = 1; nLamp <= 3; ++nLamp)
        for (int nState = 1; nState <= 3; ++nState) control->SetLampState(nLamp, nState);
    // Being collected depends on the object name alone; the missing animations show only when the
    // lamp is switched.
    EXPECT_TRUE(control->pLamps[2]);
}

}  // namespace
