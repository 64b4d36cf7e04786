// PROTOs: the fixture library and the wire PROTO parse and instance with their defaults; IS
// links carry writes inward and events outward; the PROTO table.
#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlNodeModel.h"

namespace {

using ::testing::HasSubstr;

// These tests load PROTO declarations into a fresh engine, create instances, and compare what the
// interface shows with what the hidden body holds. Declarations arrive from the fixture library,
// from a string, or inside a parsed scene, and they must be in the engine's table before an
// instance is asked for. Most checks write through a typed field of the interface and then read
// the matching node reached through ProtoRoot or ProtoBody; the event test also goes the other
// way, from a body node out to a recorder. The small helpers flatten vectors and list field names
// so that one comparison covers a whole value.
ComVariant Append() {
    ComVariant v = ComVariant::Error(0);
    v.scode = 0;
    return v;
}

// Joins the points into one flat list in order, so {1,2,3} and {4,5,6} compare as {1,2,3,4,5,6}.
std::vector<float> Vec3s(const CVrmlValue& v) {
    std::vector<float> out;
    for (const auto& p : v.GetVec3s()) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<float> Vec2s(const CVrmlValue& v) {
    std::vector<float> out;
    for (const auto& p : v.GetVec2s()) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Keeps the order of the collection's indexes, so the comparisons below check the order of the
// fields as well as their names. A count of zero gives an empty list.
std::vector<std::u16string> FieldNames(IVrmlNode* node) {
    std::vector<std::u16string> out;
    ComPtr<IVrmlFieldCollection> fields;
    node->GetFields(fields.ReleaseAndGetAddressOf());
    LONG n = 0;
    fields->Count(&n);
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IVrmlField> f;
        fields->Item(ComVariant(static_cast<int>(i)), f.ReleaseAndGetAddressOf());
        ComBstr name;
        f->GetName(name.GetAddress());
        out.push_back(name.Str());
    }
    return out;
}

TEST(VrmlProtoTest, LibraryLoadsIntoTheTable) {
    auto engine = CreateVrmlEngine();
    auto cb = MakeCom<CTestCreateCallback>();
    // The callback must have delivered its nodes by the time this returns, because pNodes is read
    // straight afterwards.
    ASSERT_EQ(engine->CreateVrmlFromUrl(ComBstr::FromUtf8(VrmlDataPath("protolib.wrl")), cb.Get()), S_OK);
    // A file of PROTOs only still gives a node: a WorldInfo that lists them.
    LONG n = 0;
    cb->pNodes->Count(&n);
    ASSERT_EQ(n, 1);
    ComPtr<IVrmlNode> info = VrmlTestItem(cb->pNodes, 0);
    EXPECT_EQ(VrmlTestTypeName(info), u"WorldInfo");
    LONG nNames = 0;
    VrmlTestField(info, u"info").As<IVrmlMultiValue>()->Count(&nNames);
    // One entry for each of the four PROTO names looked up below.
    EXPECT_EQ(nNames, 4);

    ComPtr<IVrmlProtoTable> table;
    ASSERT_EQ(engine->GetProtoTable(table.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlProto> proto;
    // Loading the file does not by itself fill the engine's table. Without this failed lookup, the
    // successful ones after Add would not show that Add is what brought the PROTOs in.
    EXPECT_EQ(table->Find(ComVariant(u"_object_site_"), proto.ReleaseAndGetAddressOf()), E_FAIL);
    ASSERT_EQ(table->Add(cb->pNodes), S_OK);
    for (const char16_t* name :
         {u"_object_site_", u"_C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2", u"_part_", u"_meter_dial_"}) {
        ASSERT_EQ(table->Find(ComVariant(name), proto.ReleaseAndGetAddressOf()), S_OK) << U16ToUtf8(name);
        ComBstr got;
        proto->GetName(got.GetAddress());
        EXPECT_EQ(got.Str(), name);
    }
    // The pointer is released before the call, so the null check that follows shows that a failed
    // Find puts nothing in it.
    EXPECT_EQ(table->Find(ComVariant(u"missing"), proto.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_FALSE(proto);
    ComPtr<IVrmlNodeArray> plain;
    ASSERT_EQ(VrmlTestParse(engine, "Group {}", plain), S_OK);
    EXPECT_EQ(table->Add(plain), E_FAIL);  // it brought no PROTOs
}

TEST(VrmlProtoTest, SiteAndWeldPointInstanceWithTheirDefaults) {
    auto engine = CreateVrmlEngine();
    VrmlTestLoadLibrary(engine);
    ComPtr<IVrmlNode> site = VrmlTestInstance(engine, u"_object_site_");
    ASSERT_TRUE(site);
    // The PROTO's name serves as the type name, while the node's own name stays empty until one is
    // given.
    EXPECT_EQ(VrmlTestTypeName(site), u"_object_site_");
    EXPECT_EQ(VrmlTestName(site), u"");
    EXPECT_EQ(FieldNames(site),
              (std::vector<std::u16string>{u"_object_name_", u"_parent_site_", u"children", u"translation", u"rotation",
                                           u"addChildren", u"removeChildren"}));
    auto name = VrmlTestTyped<IVrmlSFString>(site, u"_object_name_");
    ASSERT_TRUE(name);
    ASSERT_TRUE(VrmlTestTyped<IVrmlSFNode>(site, u"_parent_site_"));
    auto children = VrmlTestTyped<IVrmlMFNode>(site, u"children");
    ASSERT_TRUE(children);
    LONG n = -1;
    children->Count(&n);
    EXPECT_EQ(n, 0);
    // Writes through the interface reach the body.
    ComPtr<IVrmlNode> weld = VrmlTestInstance(engine, u"_C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2");
    // Append() stands in the index argument and means the end of the list.
    ASSERT_EQ(children->Add(weld, Append()), S_OK);
    ASSERT_EQ(VrmlTestTyped<IVrmlSFVec3f>(site, u"translation")->Set(VrmlTestVector({1, 2, 3})), S_OK);
    CVrmlNode* pSite = VrmlNodeOf(site);
    CVrmlNode* pBody = pSite->ProtoRoot();
    ASSERT_TRUE(pBody);
    EXPECT_EQ(pBody->TypeName(), u"Transform");
    ASSERT_EQ(pBody->FieldValue(u"children")->GetNodes().size(), 1u);
    // Compares pointers: the body must hold the very node that was added, not a copy.
    EXPECT_EQ(pBody->FieldValue(u"children")->GetNodes()[0].Get(), VrmlNodeOf(weld));
    EXPECT_EQ(pBody->FieldValue(u"translation")->GetVec3(), (VrmlVec3{1, 2, 3}));
    // addChildren on the interface reaches the Transform, whose children report back out.
    ComPtr<IVrmlNode> extra;
    engine->CreateNode(ComBstr(u"Group"), ComBstr(u"extra"), extra.ReleaseAndGetAddressOf());
    // addChildren takes a list of nodes and adds to what is there: the weld point plus this Group
    // makes two. The count is checked in the body and again on the interface, which has to follow
    // the body's change.
    ASSERT_EQ(pSite->World()->SendEvent(*pSite->FindField(u"addChildren"),
                                        CVrmlValue::Nodes({ComPtr<CVrmlNode>(VrmlNodeOf(extra))})),
              S_OK);
    EXPECT_EQ(pBody->FieldValue(u"children")->GetNodes().size(), 2u);
    children->Count(&n);
    EXPECT_EQ(n, 2);
    // The weld point: whichChoice reaches the Switch; its other fields are the interface's.
    auto which = VrmlTestTyped<IVrmlSFInt32>(weld, u"whichChoice");
    // Neither 0 nor 1 is used as the starting value, so reading 0 proves that Get wrote the
    // default.
    LONG w = -5;
    which->Get(&w);
    EXPECT_EQ(w, 0);
    which->Set(1);
    CVrmlNode* pSwitch = VrmlNodeOf(weld)->ProtoRoot()->FieldValue(u"children")->GetNodes()[0].Get();
    EXPECT_EQ(pSwitch->TypeName(), u"Switch");
    EXPECT_EQ(pSwitch->FieldValue(u"whichChoice")->GetInt(), 1);
    ASSERT_TRUE(VrmlTestTyped<IVrmlSFNode>(weld, u"_object_site_"));
    ASSERT_TRUE(VrmlTestTyped<IVrmlSFString>(weld, u"_object_name_"));
    // Two instances are two bodies.
    ComPtr<IVrmlNode> weld2 = VrmlTestInstance(engine, u"_C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2");
    EXPECT_NE(VrmlNodeOf(weld2)->ProtoRoot(), VrmlNodeOf(weld)->ProtoRoot());
    LONG w2 = -5;
    // The first weld point was set to 1 above; reading 0 here shows that the write did not leak
    // into the second instance.
    VrmlTestTyped<IVrmlSFInt32>(weld2, u"whichChoice")->Get(&w2);
    EXPECT_EQ(w2, 0);
}

TEST(VrmlProtoTest, WireLineFromStringFollowsItsSpineAndScale) {
    auto engine = CreateVrmlEngine();
    ASSERT_EQ(engine->CreateProtoFromString(ComBstr::FromUtf8(VrmlReadData("wireline.wrl"))), S_OK);
    // Text without a PROTO and text cut off inside an interface both fail, and neither disturbs
    // WireLine, which is instanced next.
    EXPECT_EQ(engine->CreateProtoFromString(ComBstr(u"Group {}")), E_FAIL);
    EXPECT_EQ(engine->CreateProtoFromString(ComBstr(u"PROTO X [")), E_FAIL);
    ComPtr<IVrmlNode> wire = VrmlTestInstance(engine, u"WireLine");
    ASSERT_TRUE(wire);
    EXPECT_EQ(VrmlTestTypeName(wire), u"WireLine");
    EXPECT_EQ(FieldNames(wire),
              (std::vector<std::u16string>{u"col", u"childrenNode", u"set_spine", u"set_scale", u"scale", u"spine"}));
    FLOAT red = 0;
    VrmlTestTyped<IVrmlSFColor>(wire, u"col")->GetRed(&red);
    EXPECT_EQ(red, 0.5f);
    CVrmlNode* pWire = VrmlNodeOf(wire);
    // FieldAt counts from zero in the order just checked, so 4 is scale and 5 is spine. The
    // defaults are two pairs of ones and two points at the origin.
    EXPECT_EQ(Vec2s(pWire->FieldAt(4)->Value()), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Vec3s(pWire->FieldAt(5)->Value()), (std::vector<float>{0, 0, 0, 0, 0, 0}));
    // The body: the Group, then the Script (kept with its fields, not run).
    ASSERT_EQ(pWire->ProtoBody().size(), 2u);
    CVrmlNode* pGroup = pWire->ProtoRoot();
    CVrmlNode* pScript = pWire->ProtoBody()[1].Get();
    EXPECT_EQ(pScript->Name(), u"sc");
    EXPECT_TRUE(pScript->Type().bScript);
    const auto& parts = pGroup->FieldValue(u"children")->GetNodes();
    ASSERT_EQ(parts.size(), 3u);
    CVrmlNode* pAdapter = parts[0].Get();
    EXPECT_EQ(pAdapter->TypeName(), u"Adapter");
    EXPECT_EQ(pAdapter->Name(), u"adt");
    // The Script's node field refers to the same Adapter object that stands in the Group, not to a
    // second one.
    EXPECT_EQ(pScript->FieldValue(u"node")->GetNode(), pAdapter);
    CVrmlNode* pExtrusion = parts[1]->FieldValue(u"geometry")->GetNode();
    ASSERT_TRUE(pExtrusion);
    EXPECT_EQ(pExtrusion->Name(), u"ext");
    EXPECT_EQ(pExtrusion->FieldValue(u"crossSection")->GetVec2s().size(), 17u);
    // Before any write the extrusion holds 0.01 and not the interface's default of 1, so the 0.4
    // expected later can only come from the writes below.
    EXPECT_EQ(Vec2s(*pExtrusion->FieldValue(u"scale")), (std::vector<float>{0.01f, 0.01f, 0.01f, 0.01f}));
    CVrmlNode* pMaterial = parts[1]->FieldValue(u"appearance")->GetNode()->FieldValue(u"material")->GetNode();
    // The packed colour has red in the highest of its three bytes: 0xFF0000 gives 1, 0, 0.
    VrmlTestTyped<IVrmlSFColor>(wire, u"col")->SetInt(0xFF0000);
    EXPECT_EQ(pMaterial->FieldValue(u"diffuseColor")->GetVec3(), (VrmlVec3{1, 0, 0}));

    // Shaping as the wire code does: Set1Value on scale and spine, RemoveAt, Add.
    auto scale = VrmlTestTyped<IVrmlMFVec2f>(wire, u"scale");
    auto spine = VrmlTestTyped<IVrmlMFVec3f>(wire, u"spine");
    ASSERT_EQ(scale->Set1Value(0, VrmlTestVector({0.4f, 0.4f})), S_OK);
    ASSERT_EQ(scale->Set1Value(1, VrmlTestVector({0.4f, 0.4f})), S_OK);
    // The spine starts with two points. Point 0 is replaced, point 1 is removed, and two appends
    // then leave three: (1,2,0.12), (3,2,0.12), (3,4,0.12). The scale keeps both its pairs and
    // gains one, so it also ends with three, one for each spine point.
    ASSERT_EQ(spine->Set1Value(0, VrmlTestVector({1, 2, 0.12f})), S_OK);
    ASSERT_EQ(spine->RemoveAt(1), S_OK);
    ASSERT_EQ(spine->Add(VrmlTestVector({3, 2, 0.12f}), Append()), S_OK);
    ASSERT_EQ(scale->Add(VrmlTestVector({0.4f, 0.4f}), Append()), S_OK);
    ASSERT_EQ(spine->Add(VrmlTestVector({3, 4, 0.12f}), Append()), S_OK);
    // The Adapter and the extrusion are both checked, so a value that stops halfway is noticed.
    EXPECT_EQ(Vec3s(*pAdapter->FieldValue(u"spine")), (std::vector<float>{1, 2, 0.12f, 3, 2, 0.12f, 3, 4, 0.12f}));
    EXPECT_EQ(Vec3s(*pExtrusion->FieldValue(u"spine")), (std::vector<float>{1, 2, 0.12f, 3, 2, 0.12f, 3, 4, 0.12f}));
    EXPECT_EQ(Vec2s(*pExtrusion->FieldValue(u"scale")), (std::vector<float>{0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f}));
    LONG nSpine = 0;
    spine->Count(&nSpine);
    EXPECT_EQ(nSpine, 3);
    // The interface's own set_spine goes straight to the extrusion.
    ComPtr<IVrmlField> setSpine = VrmlTestField(wire, u"set_spine");
    LONG t = 0;
    setSpine->GetType(&t);
    EXPECT_EQ(t, VRML_TYPE_MFVEC3F);
    // Six floats make two points, and the event replaces all three earlier points instead of
    // adding to them.
    ASSERT_EQ(VrmlTestFireEvent(wire, u"set_spine", VrmlTestVector({0, 0, 0, 0, 0, 1})), S_OK);
    EXPECT_EQ(Vec3s(*pExtrusion->FieldValue(u"spine")), (std::vector<float>{0, 0, 0, 0, 0, 1}));
    // childrenNode reaches the inner Group.
    ComPtr<IVrmlNode> sleeve = VrmlTestInstance(engine, u"WireLine");
    // The added node is itself a WireLine instance, so one PROTO instance can stand inside the
    // body of another.
    ASSERT_EQ(VrmlTestTyped<IVrmlMFNode>(wire, u"childrenNode")->Add(sleeve, Append()), S_OK);
    EXPECT_EQ(parts[2]->FieldValue(u"children")->GetNodes().size(), 1u);
}

TEST(VrmlProtoTest, EventsLeaveThroughTheInterface) {
    auto engine = CreateVrmlEngine();
    VrmlTestLoadLibrary(engine);
    ComPtr<IVrmlNode> dial = VrmlTestInstance(engine, u"_meter_dial_");
    ASSERT_TRUE(dial);
    auto rec = MakeCom<CTestEventRecorder>();
    // The 6 is the caller's own id; it comes back as nId with the event.
    ASSERT_EQ(VrmlTestField(dial, u"red_box")->Advise(rec.Get(), ComVariant(6)), S_OK);
    // The body's Script sends red_box: it leaves through the interface eventOut.
    CVrmlNode* pScript = VrmlNodeOf(dial)->ProtoBody()[1].Get();
    auto pWorld = pScript->World();
    VrmlVec3 hit{0.5f, 0.5f, 0.12f};
    // The optional hit point travels beside the value. Passing it marks the event as a pick, and
    // the recorder must receive both without mixing them.
    ASSERT_EQ(pWorld->SendEvent(*pScript->FindField(u"red_box"), CVrmlValue::Vec3({1, 2, 3}), &hit), S_OK);
    ASSERT_EQ(rec->vecEvents.size(), 1u);
    EXPECT_EQ(rec->vecEvents[0].nId, 6);
    EXPECT_EQ(VrmlTestFloats(rec->vecEvents[0].value), (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(rec->vecEvents[0].bPick);
    EXPECT_EQ(VrmlTestFloats(rec->vecEvents[0].hit), (std::vector<float>{0.5f, 0.5f, 0.12f}));
    // Writes to the interface's eventIns reach the Script, which keeps the last value.
    ASSERT_EQ(VrmlTestTyped<IVrmlSFString>(dial, u"Set_V")->Set(ComBstr(u"5.000000@DC")), S_OK);
    ASSERT_EQ(VrmlTestTyped<IVrmlSFTime>(dial, u"set_reset")->Set(42.0), S_OK);
    EXPECT_EQ(pScript->FieldValue(u"Set_V")->GetString(), u"5.000000@DC");
    EXPECT_EQ(pScript->FieldValue(u"set_reset")->GetTime(), 42.0);
    ASSERT_EQ(VrmlTestField(dial, u"red_box")->Unadvise(rec.Get()), S_OK);
}

TEST(VrmlProtoTest, ModelsUseTheTableAndLaterDeclarationsReplace) {
    auto engine = CreateVrmlEngine();
    auto cb = MakeCom<CTestCreateCallback>();
    ComBstr model = ComBstr::FromUtf8(VrmlDataPath("resistor.wrl"));
    {
        // No library yet: the model's nodes are of no type the engine knows, and are read over.
        CRecordingUiScope ui;
        // Unknown node types do not fail the load: the result is S_OK with an empty node list and
        // a message for each reader of the debug text.
        ASSERT_EQ(engine->CreateVrmlFromUrl(model, cb.Get()), S_OK);
        LONG n = -1;
        cb->pNodes->Count(&n);
        EXPECT_EQ(n, 0);
        EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("unknown node type _part_, skipped"));
    }
    VrmlTestLoadLibrary(engine);
    // The same file and callback are used again, so only the filled table can account for the
    // different result; pNodes now holds the nodes of this second load.
    ASSERT_EQ(engine->CreateVrmlFromUrl(model, cb.Get()), S_OK);
    ComPtr<IVrmlNode> body = VrmlTestItem(cb->pNodes, 0);
    EXPECT_EQ(VrmlTestTypeName(body), u"_part_");
    ComBstr name;
    VrmlTestTyped<IVrmlSFString>(body, u"_object_name_")->Get(name.GetAddress());
    EXPECT_EQ(name.Str(), u"R");

    // Declares _part_ again with a single field, so the field list alone tells which declaration a
    // new instance follows.
    ASSERT_EQ(engine->CreateProtoFromString(ComBstr(u"PROTO _part_ [ exposedField SFFloat only 2 ] { Group {} }")),
              S_OK);
    ComPtr<IVrmlNode> part = VrmlTestInstance(engine, u"_part_");
    EXPECT_EQ(FieldNames(part), (std::vector<std::u16string>{u"only"}));
    // The earlier instance keeps its own declaration.
    EXPECT_TRUE(VrmlTestField(body, u"_object_name_"));
}

TEST(VrmlProtoTest, NestedAndLocalPrototypes) {
    auto engine = CreateVrmlEngine();
    // The size of 5 passes through Inner's r to the Sphere's radius, overriding the defaults 2 and
    // 1. In the same way k 4 overrides 3 and becomes the Cone's height.
    const std::string text =
        "PROTO Inner [ exposedField SFFloat r 1 ] { Sphere { radius IS r } }\n"
        "PROTO Outer [ exposedField SFFloat size 2 field SFNode extra NULL ] {\n"
        "  PROTO Local [ field SFFloat k 3 ] { Cone { height IS k } }\n"
        "  Shape { geometry Inner { r IS size } }\n"
        "  Local { k 4 }\n"
        "}\n"
        "DEF O Outer { size 5 }\n";
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
    CVrmlNode* pOuter = VrmlNodeOf(VrmlTestItem(nodes, 0));
    // The nested PROTO statement is not a body node; only the Shape and the Local instance count.
    ASSERT_EQ(pOuter->ProtoBody().size(), 2u);
    CVrmlNode* pInner = pOuter->ProtoRoot()->FieldValue(u"geometry")->GetNode();
    EXPECT_EQ(pInner->TypeName(), u"Inner");
    EXPECT_EQ(pInner->ProtoRoot()->FieldValue(u"radius")->GetFloat(), 5.0f);
    EXPECT_EQ(pOuter->ProtoBody()[1]->ProtoRoot()->FieldValue(u"height")->GetFloat(), 4.0f);
    // Writes go two levels down; the local PROTO stays local.
    VrmlTestTyped<IVrmlSFFloat>(VrmlTestItem(nodes, 0), u"size")->Set(7);
    EXPECT_EQ(pInner->ProtoRoot()->FieldValue(u"radius")->GetFloat(), 7.0f);
    CRecordingUiScope ui;
    ASSERT_EQ(VrmlTestParse(engine, text + "Local {}", nodes), S_OK);
    LONG n = 0;
    nodes->Count(&n);
    EXPECT_EQ(n, 1);  // Local is not known outside Outer: read over
    EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("line 8: unknown node type Local, skipped"));
}

}  // namespace
