// Events: routes carry them, loops end, advice delivers them with the advised id and gives its
// reference back, pointing events carry their hit point, sensors send theirs, and the world's
// post-event listeners run after each cascade.
#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlNodeModel.h"

namespace {

// With no name given, an empty ComBstr goes to CreateNode. The HRESULT is dropped, so a type that
// cannot be created first shows at the caller's next use of the node.
ComPtr<IVrmlNode> Make(IVrmlEngine* engine, const char16_t* type, const char16_t* name = nullptr) {
    ComPtr<IVrmlNode> p;
    engine->CreateNode(ComBstr(type), name ? ComBstr(name) : ComBstr(), p.ReleaseAndGetAddressOf());
    return p;
}

// The cast to the typed field interface comes before the read, so a field of another type does not
// get as far as the float conversion.
std::vector<float> Vec3(IVrmlNode* node, const char16_t* field) {
    ComVariant v;
    VrmlTestTyped<IVrmlSFVec3f>(node, field)->Get(&v);
    return VrmlTestFloats(v);
}

TEST(VrmlEventTest, AdviceDeliversAndGivesItsReferenceBack) {
    // Counted before the engine exists. The inner block ends before the second count, so by then
    // the engine, the node, the field and the recorder have all been released and the two numbers
    // can be compared exactly.
    LONG nLive = ComLiveObjectCount();
    {
        auto engine = CreateVrmlEngine();
        // A fixed clock lets the event's time stamp be compared for equality below.
        VrmlTestSetTime(engine, 77.0);
        auto rec = MakeCom<CTestEventRecorder>();
        // The baseline is the test's own hold on the recorder; whatever Advise adds must come off
        // again to reach this number.
        ULONG nRefs = rec->RefCount();
        ComPtr<IVrmlNode> t = Make(engine, u"Transform");
        // The advice is placed under the eventOut name, while the writes below use translation and
        // set_translation. All three names have to lead to the same field for the events to
        // arrive.
        ComPtr<IVrmlField> f = VrmlTestField(t, u"translation_changed");
        ASSERT_EQ(f->Advise(rec.Get(), ComVariant(8)), S_OK);
        EXPECT_GT(rec->RefCount(), nRefs);
        ASSERT_EQ(VrmlTestTyped<IVrmlSFVec3f>(t, u"translation")->Set(VrmlTestVector({1, 2, 3})), S_OK);
        ASSERT_EQ(rec->vecEvents.size(), 1u);
        EXPECT_EQ(rec->vecEvents[0].nId, 8);
        EXPECT_EQ(rec->vecEvents[0].nType, VRML_TYPE_SFVEC3F);
        EXPECT_EQ(VrmlTestFloats(rec->vecEvents[0].value), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(rec->vecEvents[0].dTime, 77.0);
        EXPECT_FALSE(rec->vecEvents[0].bPick);  // no pointing device behind this one
        // A second Advise of the same callback changes the id; one Unadvise ends it.
        ASSERT_EQ(f->Advise(rec.Get(), ComVariant(9)), S_OK);
        // One event more, not two, shows that the second Advise replaced the first. An added
        // advice would have delivered this write under both 8 and 9, for a size of 3.
        VrmlTestTyped<IVrmlSFVec3f>(t, u"set_translation")->Set(VrmlTestVector({4, 5, 6}));
        ASSERT_EQ(rec->vecEvents.size(), 2u);
        EXPECT_EQ(rec->vecEvents[1].nId, 9);
        ASSERT_EQ(f->Unadvise(rec.Get()), S_OK);
        EXPECT_EQ(rec->RefCount(), nRefs);
        VrmlTestTyped<IVrmlSFVec3f>(t, u"translation")->Set(VrmlTestVector({7, 8, 9}));
        EXPECT_EQ(rec->vecEvents.size(), 2u);
        // Nothing is advised any more, so a repeated Unadvise fails and takes no further reference
        // off the recorder.
        EXPECT_EQ(f->Unadvise(rec.Get()), E_FAIL);
        EXPECT_EQ(f->Advise(nullptr, ComVariant(1)), E_POINTER);
        // Advice left on a node when the engine goes is given back too.
        ASSERT_EQ(f->Advise(rec.Get(), ComVariant(1)), S_OK);
        // The field and the node go first, so that nothing in the test keeps them alive once the
        // engine is released. The recorder itself stays, since its count is read afterwards.
        f.Reset();
        t.Reset();
        engine.Reset();
        EXPECT_EQ(rec->RefCount(), nRefs);
    }
    EXPECT_EQ(ComLiveObjectCount(), nLive);
}

TEST(VrmlEventTest, FiredEventsAndPointingEvents) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNode> sensor = Make(engine, u"TouchSensor");
    auto rec = MakeCom<CTestEventRecorder>();
    // One recorder listens to two fields; the ids 6 and 7 tell which of them an event came from.
    VrmlTestField(sensor, u"hitPoint_changed")->Advise(rec.Get(), ComVariant(6));
    VrmlTestField(sensor, u"isActive")->Advise(rec.Get(), ComVariant(7));
    // The pick point travels beside the event's value. The first event below has the value 1 1 1
    // and this point, and the second, fired without a point, must not keep the earlier one.
    float hit[3] = {0.25f, 0.5f, 0.12f};
    ASSERT_EQ(VrmlTestFireEvent(sensor, u"hitPoint_changed", VrmlTestVector({1, 1, 1}), hit), S_OK);
    ASSERT_EQ(VrmlTestFireEvent(sensor, u"hitPoint_changed", VrmlTestVector({2, 2, 2})), S_OK);
    ASSERT_EQ(rec->vecEvents.size(), 2u);
    EXPECT_TRUE(rec->vecEvents[0].bPick);
    EXPECT_EQ(VrmlTestFloats(rec->vecEvents[0].hit), (std::vector<float>{0.25f, 0.5f, 0.12f}));
    EXPECT_FALSE(rec->vecEvents[1].bPick);
    // The touch hook sends the sensor's events in order, each with the hit point.
    rec->vecEvents.clear();
    // Three events are expected: hitPoint_changed under id 6, then isActive TRUE and isActive
    // FALSE under id 7. Events from fields without advice do not reach the recorder, so the count
    // covers these two fields alone.
    float local[3] = {1, 2, 0}, normal[3] = {0, 0, 1};
    ASSERT_EQ(VrmlTestTouch(sensor, local, normal, hit), S_OK);
    ASSERT_EQ(rec->vecEvents.size(), 3u);
    EXPECT_EQ(rec->vecEvents[0].nId, 6);
    EXPECT_EQ(rec->vecEvents[1].nId, 7);
    EXPECT_EQ(rec->vecEvents[1].value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(rec->vecEvents[2].value.boolVal, VARIANT_FALSE);
    EXPECT_EQ(VrmlTestFireEvent(sensor, u"noSuchField", VrmlTestVector({1, 1, 1})), E_INVALIDARG);
    // A string cannot become an SFVec3f, and it is refused with the same code as an unknown field
    // name.
    EXPECT_EQ(VrmlTestFireEvent(sensor, u"hitPoint_changed", ComVariant(u"x")), E_INVALIDARG);
    for (const char16_t* f : {u"hitPoint_changed", u"isActive"}) VrmlTestField(sensor, f)->Unadvise(rec.Get());
}

TEST(VrmlEventTest, RoutesCarryEventsAndLoopsEnd) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNode> ps = Make(engine, u"PlaneSensor", u"ps");
    ComPtr<IVrmlNode> model = Make(engine, u"Transform", u"model");
    ASSERT_EQ(engine->AddRoute(ps, ComBstr(u"translation_changed"), model, ComBstr(u"translation")), S_OK);
    // A route may name the exposedField plainly or by its set_ form. Both routes end at the same
    // field, so one drag reaches it twice with the same value.
    ASSERT_EQ(engine->AddRoute(ps, ComBstr(u"translation_changed"), model, ComBstr(u"set_translation")), S_OK);
    // Refused for the types: an SFBool cannot feed an SFVec3f. The next route names a field that
    // does not exist.
    EXPECT_EQ(engine->AddRoute(ps, ComBstr(u"isActive"), model, ComBstr(u"translation")), E_INVALIDARG);
    EXPECT_EQ(engine->AddRoute(ps, ComBstr(u"nothing"), model, ComBstr(u"translation")), E_INVALIDARG);
    // isActive is an SFBool eventOut, so it fits neither the type of the source nor the role of a
    // destination.
    EXPECT_EQ(engine->AddRoute(model, ComBstr(u"translation"), ps, ComBstr(u"isActive")), E_INVALIDARG);
    VrmlTestTyped<IVrmlSFVec3f>(ps, u"offset")->Set(VrmlTestVector({0.5f, 0.25f, 0.12f}));
    // The drag moves by to - from = (1, -0.5, 0). Added to the offset (0.5, 0.25, 0.12) this gives
    // (1.5, -0.25, 0.12), which the route carries to the model.
    float from[3] = {1, 1, 0}, to[3] = {2, 0.5f, 0};
    ASSERT_EQ(VrmlTestDragPlaneSensorLocal(ps, from, to), S_OK);
    EXPECT_EQ(Vec3(model, u"translation"), (std::vector<float>{1.5f, -0.25f, 0.12f}));
    EXPECT_EQ(Vec3(ps, u"offset"), (std::vector<float>{1.5f, -0.25f, 0.12f}));  // autoOffset
    VrmlTestTyped<IVrmlSFBool>(ps, u"enabled")->Set(FALSE);
    // A disabled sensor answers S_FALSE, which is still a success code, so the value itself has to
    // be compared.
    EXPECT_EQ(VrmlTestDragPlaneSensorLocal(ps, from, to), S_FALSE);

    // A loop of three routes: every node takes the event once and the cascade ends.
    ComPtr<IVrmlNode> a = Make(engine, u"Transform"), b = Make(engine, u"Transform"), c = Make(engine, u"Transform");
    engine->AddRoute(a, ComBstr(u"translation_changed"), b, ComBstr(u"set_translation"));
    engine->AddRoute(b, ComBstr(u"translation_changed"), c, ComBstr(u"set_translation"));
    engine->AddRoute(c, ComBstr(u"translation_changed"), a, ComBstr(u"set_translation"));
    auto rec = MakeCom<CTestEventRecorder>();
    // The recorder sits on the node where the loop closes. If the event coming back from c were
    // taken again, it would count 2 after the first write.
    VrmlTestField(a, u"translation")->Advise(rec.Get(), ComVariant(1));
    ASSERT_EQ(VrmlTestTyped<IVrmlSFVec3f>(a, u"translation")->Set(VrmlTestVector({3, 3, 3})), S_OK);
    EXPECT_EQ(Vec3(c, u"translation"), (std::vector<float>{3, 3, 3}));
    EXPECT_EQ(rec->vecEvents.size(), 1u);
    // Starting at b, the event runs b, c, a. So a is now the last node reached instead of the
    // first, and still gets one event, the second in total.
    ASSERT_EQ(VrmlTestTyped<IVrmlSFVec3f>(b, u"translation")->Set(VrmlTestVector({4, 4, 4})), S_OK);
    EXPECT_EQ(Vec3(a, u"translation"), (std::vector<float>{4, 4, 4}));
    EXPECT_EQ(rec->vecEvents.size(), 2u);
    VrmlTestField(a, u"translation")->Unadvise(rec.Get());
    // A route to a node that is gone is dropped.
    model.Reset();
    // The sensor is still disabled from above, hence S_FALSE. After it is enabled, the last drag
    // sends into the route whose destination has been released, and still succeeds.
    ASSERT_EQ(VrmlTestDragPlaneSensorLocal(ps, from, to), S_FALSE);
    VrmlTestTyped<IVrmlSFBool>(ps, u"enabled")->Set(TRUE);
    EXPECT_EQ(VrmlTestDragPlaneSensorLocal(ps, from, to), S_OK);
}

// A callback that writes back into the field it listens to, every time.
class CEcho : public ComObject<IVRMLEventCallback> {
public:
    explicit CEcho(IVrmlSFFloat* f) : m_pField(f) {}
    // Set inside the callback raises the same event again before this call returns, so the calls
    // nest. Each adds 1 to the value it reads, which keeps the field's value in step with nCalls.
    HRESULT OnEventOut(IUnknown*, VARIANT*, DOUBLE) override {
        ++nCalls;
        FLOAT v = 0;
        m_pField->Get(&v);
        return m_pField->Set(v + 1);
    }
    int nCalls = 0;
    // Held without a reference: the advice already holds this callback, so a counted pointer back
    // to the field would close a ring. The test's own pointer keeps the field alive meanwhile.
    IVrmlSFFloat* m_pField;
};

TEST(VrmlEventTest, CallbacksWritingBackAreBounded) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNode> m = Make(engine, u"Material");
    auto f = VrmlTestTyped<IVrmlSFFloat>(m, u"shininess");
    auto echo = MakeCom<CEcho>(f.Get());
    VrmlTestField(m, u"shininess")->Advise(echo.Get(), ComVariant(1));
    // The outer write succeeds even though the chain of callbacks it starts is cut off.
    ASSERT_EQ(f->Set(0), S_OK);
    // More than one call shows that the nested write is delivered; fewer than 100 shows that it
    // stops. The exact limit is left open.
    EXPECT_GT(echo->nCalls, 1);
    EXPECT_LT(echo->nCalls, 100);
    FLOAT v = 0;
    f->Get(&v);
    // Set(0) leads to call 1 writing 1, call 2 writing 2, and so on. Equality means that the last
    // write was stored too, although its event was no longer delivered.
    EXPECT_EQ(v, static_cast<float>(echo->nCalls));
    VrmlTestField(m, u"shininess")->Unadvise(echo.Get());
}

TEST(VrmlEventTest, PostEventListenersRunAfterEachCascade) {
    auto engine = CreateVrmlEngine();
    CVrmlWorld* pWorld = VrmlWorldOf(engine);
    ASSERT_TRUE(pWorld);
    ComPtr<IVrmlNode> a = Make(engine, u"Transform"), b = Make(engine, u"Transform");
    engine->AddRoute(a, ComBstr(u"translation_changed"), b, ComBstr(u"set_translation"));
    int nCalls = 0;
    std::vector<float> seen;
    // The lambda holds locals by reference, and these are destroyed before the engine, which was
    // declared first. The returned id is therefore used to remove the listener before the test
    // ends.
    int nId = pWorld->AddPostEventListener([&] {
        ++nCalls;
        seen = Vec3(b, u"translation");  // the cascade is over: b has its value already
    });
    VrmlTestTyped<IVrmlSFVec3f>(a, u"translation")->Set(VrmlTestVector({1, 2, 3}));
    // Two nodes changed, but the listener ran once: it counts cascades, not events.
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3}));
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComVariant pos = ComVariant::Error(0);
    pos.scode = 0;
    root->Add(a, pos);
    // Adding a root node runs the listeners as well, though no field was written.
    EXPECT_EQ(nCalls, 2);
    pWorld->RemovePostEventListener(nId);
    VrmlTestTyped<IVrmlSFVec3f>(a, u"translation")->Set(VrmlTestVector({0, 0, 0}));
    EXPECT_EQ(nCalls, 2);
}

}  // namespace
