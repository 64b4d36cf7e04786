// Nodes and fields of the engine: the standard node types, the interfaces each field answers,
// what reads give back after writes, and the editing of multi-valued fields.
#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlNodeModel.h"

namespace {

// Creates each type by name and checks that the node reports its type and name and has at least
// one field.
TEST(VrmlNodeTest, EveryStandardTypeCanBeCreated) {
    const char16_t* const types[] = {u"Anchor",
                                     u"Appearance",
                                     u"AudioClip",
                                     u"Background",
                                     u"Billboard",
                                     u"Box",
                                     u"Collision",
                                     u"Color",
                                     u"ColorInterpolator",
                                     u"Cone",
                                     u"Coordinate",
                                     u"CoordinateInterpolator",
                                     u"Cylinder",
                                     u"CylinderSensor",
                                     u"DirectionalLight",
                                     u"ElevationGrid",
                                     u"Extrusion",
                                     u"Fog",
                                     u"FontStyle",
                                     u"Group",
                                     u"ImageTexture",
                                     u"IndexedFaceSet",
                                     u"IndexedLineSet",
                                     u"Inline",
                                     u"LOD",
                                     u"Material",
                                     u"MovieTexture",
                                     u"NavigationInfo",
                                     u"Normal",
                                     u"NormalInterpolator",
                                     u"OrientationInterpolator",
                                     u"PixelTexture",
                                     u"PlaneSensor",
                                     u"PointLight",
                                     u"PointSet",
                                     u"PositionInterpolator",
                                     u"ProximitySensor",
                                     u"ScalarInterpolator",
                                     u"Script",
                                     u"Shape",
                                     u"Sound",
                                     u"Sphere",
                                     u"SphereSensor",
                                     u"SpotLight",
                                     u"Switch",
                                     u"Text",
                                     u"TextureCoordinate",
                                     u"TextureTransform",
                                     u"TimeSensor",
                                     u"TouchSensor",
                                     u"Transform",
                                     u"Viewpoint",
                                     u"VisibilitySensor",
                                     u"WorldInfo",
                                     u"TransformSensor"};
    // VRML97 defines 54 node types, and TransformSensor is the one beyond them. Comparing both
    // counts makes the test fail when a type is added to the engine's table but not to this list.
    EXPECT_EQ(std::size(types), 55u);
    EXPECT_EQ(VrmlStandardNodeTypes().size(), 55u);
    auto engine = CreateVrmlEngine();
    for (const char16_t* t : types) {
        ComPtr<IVrmlNode> node;
        ASSERT_EQ(engine->CreateNode(ComBstr(t), ComBstr(u"n"), node.ReleaseAndGetAddressOf()), S_OK) << U16ToUtf8(t);
        EXPECT_EQ(VrmlTestTypeName(node), t);
        EXPECT_EQ(VrmlTestName(node), u"n");
        ComPtr<IVrmlFieldCollection> fields;
        LONG n = 0;
        ASSERT_EQ(node->GetFields(fields.ReleaseAndGetAddressOf()), S_OK);
        fields->Count(&n);
        EXPECT_GT(n, 0);
    }
    ComPtr<IVrmlNode> node;
    // An unknown type is an error here, unlike in the parser, which reads over it with a warning.
    // The out pointer must stay null.
    EXPECT_EQ(engine->CreateNode(ComBstr(u"NoSuchNode"), nullptr, node.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_FALSE(node);
}

TEST(VrmlNodeTest, DeclarationsAndDefaultsOfTheTable) {
    auto engine = CreateVrmlEngine();
    // A default is held as a flat run of floats whatever the field type, so that one comparison
    // serves vectors, lists, booleans and numbers. The two spine points 0 0 0 and 0 1 0 become six
    // floats.
    struct CCase {
        const char16_t* szType;
        const char16_t* szField;
        LONG nType;
        std::vector<float> vecDefault;
    };
    const CCase cases[] = {
        {u"Transform", u"translation", VRML_TYPE_SFVEC3F, {0, 0, 0}},
        {u"Transform", u"scale", VRML_TYPE_SFVEC3F, {1, 1, 1}},
        {u"Transform", u"rotation", VRML_TYPE_SFROTATION, {0, 0, 1, 0}},
        {u"Material", u"diffuseColor", VRML_TYPE_SFCOLOR, {0.8f, 0.8f, 0.8f}},
        {u"Viewpoint", u"position", VRML_TYPE_SFVEC3F, {0, 0, 10}},
        {u"Box", u"size", VRML_TYPE_SFVEC3F, {2, 2, 2}},
        {u"PlaneSensor", u"maxPosition", VRML_TYPE_SFVEC2F, {-1, -1}},
        {u"Switch", u"whichChoice", VRML_TYPE_SFINT32, {-1}},
        {u"Cylinder", u"radius", VRML_TYPE_SFFLOAT, {1}},
        {u"TransformSensor", u"enabled", VRML_TYPE_SFBOOL, {1}},
        {u"TransformSensor", u"translation_changed", VRML_TYPE_SFVEC3F, {0, 0, 0}},
        {u"TransformSensor", u"rotation_changed", VRML_TYPE_SFROTATION, {0, 0, 1, 0}},
        {u"Extrusion", u"spine", VRML_TYPE_MFVEC3F, {0, 0, 0, 0, 1, 0}},
        {u"Extrusion", u"crossSection", VRML_TYPE_MFVEC2F, {1, 1, 1, -1, -1, -1, -1, 1, 1, 1}},
        {u"NavigationInfo", u"avatarSize", VRML_TYPE_MFFLOAT, {0.25f, 1.6f, 0.75f}},
        {u"TimeSensor", u"cycleInterval", VRML_TYPE_SFTIME, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.szType) + "." + U16ToUtf8(c.szField));
        ComPtr<IVrmlNode> node;
        ASSERT_EQ(engine->CreateNode(ComBstr(c.szType), nullptr, node.ReleaseAndGetAddressOf()), S_OK);
        // The name may be that of an eventOut, as with translation_changed of the TransformSensor,
        // which must have a readable value before anything was sent.
        ComPtr<IVrmlField> f = VrmlTestField(node, c.szField);
        ASSERT_TRUE(f);
        LONG t = 0;
        f->GetType(&t);
        EXPECT_EQ(t, c.nType);
        std::vector<float> got;
        // A field answers either the multi-value or the single-value interface, so this query
        // decides how the value is read.
        if (auto m = f.As<IVrmlMultiValue>()) {
            LONG n = 0;
            m->Count(&n);
            for (LONG i = 0; i < n; ++i) {
                ComVariant v;
                m->Item(i, &v);
                // Items with several components, such as points, arrive as arrays and are appended
                // one after another. Items of one number, such as those of avatarSize, are
                // converted to float instead.
                if (v.vt & VT_ARRAY) {
                    for (float x : VrmlTestFloats(v)) got.push_back(x);
                } else {
                    ComVariant r;
                    VariantChangeType(&r, &v, 0, VT_R4);
                    got.push_back(r.fltVal);
                }
            }
        } else {
            ComVariant v;
            f.As<IVrmlSingleValue>()->GetValue(&v);
            if (v.vt & VT_ARRAY) {
                got = VrmlTestFloats(v);
            } else if (v.vt == VT_BOOL) {
                // Booleans are mapped by hand because VARIANT_TRUE is -1, and VariantChangeType
                // would give -1 where the table expects 1.
                got.push_back(v.boolVal ? 1.0f : 0.0f);
            } else {
                // Brings integers, times and floats to one type, so that whichChoice and
                // cycleInterval compare with the same float vector.
                ComVariant r;
                VariantChangeType(&r, &v, 0, VT_R4);
                got.push_back(r.fltVal);
            }
        }
        // The comparison is exact, with no tolerance, so a default that is off by a rounding step
        // fails as well.
        EXPECT_EQ(got, c.vecDefault);
    }
}

// A Script that holds a field of every type.
const char* const kAllTypes =
    "Script { field SFBool b FALSE field SFColor c 0 0 0 field SFFloat f 0 field SFImage img 0 0 0 "
    "field SFInt32 i 0 field SFNode n NULL field SFRotation r 0 0 1 0 field SFString s \"\" field SFTime t 0 "
    "field SFVec2f v2 0 0 field SFVec3f v3 0 0 0 field MFColor mc [] field MFFloat mf [] field MFInt32 mi [] "
    "field MFNode mn [] field MFRotation mr [] field MFString ms [] field MFTime mt [] field MFVec2f mv2 [] "
    "field MFVec3f mv3 [] eventOut SFVec3f out eventIn SFVec3f in }";

// Asks every field for every interface in the list and expects exactly its own typed one, or none
// where the table says GUID_NULL. Scripts and hosts that probe a field by QueryInterface depend on
// the refusals as much as on the answers.
TEST(VrmlNodeTest, FieldsAnswerTheirOwnInterfacesOnly) {
    struct CTyped {
        const char16_t* szField;
        IID iidTyped;  // GUID_NULL: none
        bool bMulti;
    };
    const CTyped cases[] = {
        {u"b", IVrmlSFBool::iid, false},
        {u"c", IVrmlSFColor::iid, false},
        {u"f", IVrmlSFFloat::iid, false},
        {u"img", GUID_NULL, false},
        {u"i", IVrmlSFInt32::iid, false},
        {u"n", IVrmlSFNode::iid, false},
        {u"r", IVrmlSFRotation::iid, false},
        {u"s", IVrmlSFString::iid, false},
        {u"t", IVrmlSFTime::iid, false},
        {u"v2", GUID_NULL, false},
        {u"v3", IVrmlSFVec3f::iid, false},
        {u"mc", GUID_NULL, true},
        {u"mf", GUID_NULL, true},
        {u"mi", GUID_NULL, true},
        {u"mn", IVrmlMFNode::iid, true},
        {u"mr", GUID_NULL, true},
        {u"ms", GUID_NULL, true},
        {u"mt", GUID_NULL, true},
        {u"mv2", IVrmlMFVec2f::iid, true},
        {u"mv3", IVrmlMFVec3f::iid, true},
    };
    // Holds all the typed field interfaces and also some that no field may answer: IVrmlPickInfo,
    // IDispatch, IVrmlNode and IVrmlFieldCollection. A new typed interface must be added here, or
    // a field that answers it wrongly goes unnoticed.
    const IID all[] = {IVrmlSFBool::iid,   IVrmlSFColor::iid,    IVrmlSFFloat::iid,  IVrmlSFInt32::iid,
                       IVrmlSFNode::iid,   IVrmlSFRotation::iid, IVrmlSFString::iid, IVrmlSFVec3f::iid,
                       IVrmlSFTime::iid,   IVrmlMFNode::iid,     IVrmlMFVec2f::iid,  IVrmlMFVec3f::iid,
                       IVrmlPickInfo::iid, IDispatch::iid,       IVrmlNode::iid,     IVrmlFieldCollection::iid};
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, kAllTypes, nodes), S_OK);
    ComPtr<IVrmlNode> script = VrmlTestItem(nodes, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.szField));
        ComPtr<IVrmlField> f = VrmlTestField(script, c.szField);
        ASSERT_TRUE(f);
        // One IUnknown pointer can take any interface asked for, since every COM interface begins
        // with the IUnknown methods. It is used only to hold and release the result.
        ComPtr<IUnknown> p;
        EXPECT_EQ(f->QueryInterface(IVrmlField::iid, p.ReleaseAndGetVoidAddressOf()), S_OK);
        // The two checks together demand that a field is single or multi-valued, never both and
        // never neither.
        EXPECT_EQ(f->QueryInterface(IVrmlSingleValue::iid, p.ReleaseAndGetVoidAddressOf()) == S_OK, !c.bMulti);
        EXPECT_EQ(f->QueryInterface(IVrmlMultiValue::iid, p.ReleaseAndGetVoidAddressOf()) == S_OK, c.bMulti);
        for (const IID& iid : all) {
            HRESULT hr = f->QueryInterface(iid, p.ReleaseAndGetVoidAddressOf());
            // For the GUID_NULL rows, such as SFImage and MFFloat, no entry in the list matches,
            // so every query must fail.
            EXPECT_EQ(hr == S_OK, iid == c.iidTyped) << GuidToString(iid);
            if (hr != S_OK) {
                // COM requires a failed QueryInterface to set the out pointer to null, and callers
                // may test only that.
                EXPECT_FALSE(p);
            }
        }
        // One field, one object: looked up again it is the same.
        EXPECT_TRUE(IsSameObject(f.Get(), VrmlTestField(script, c.szField).Get()));
    }
}

TEST(VrmlNodeTest, WritesReadBack) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, kAllTypes, nodes), S_OK);
    ComPtr<IVrmlNode> s = VrmlTestItem(nodes, 0);
    // SFBool keeps the int it was given.
    auto b = VrmlTestTyped<IVrmlSFBool>(s, u"b");
    BOOL bv = 0;
    // Through the typed interface 5 comes back as 5, but the variant read below must turn it into
    // a proper VARIANT_TRUE.
    ASSERT_EQ(b->Set(5), S_OK);
    b->Get(&bv);
    EXPECT_EQ(bv, 5);
    ComVariant vb;
    b->GetValue(&vb);
    EXPECT_EQ(vb.vt, VT_BOOL);
    EXPECT_EQ(vb.boolVal, VARIANT_TRUE);
    // SFColor, its parts and SetInt.
    auto c = VrmlTestTyped<IVrmlSFColor>(s, u"c");
    // Red is the high byte of the three and blue the low one, the reverse of a Windows COLORREF.
    // FF gives 255/255 = 1, 80 gives 128/255 and 00 gives 0.
    c->SetInt(0x00FF8000);
    // The variables start at values the calls must change, so a getter that writes nothing is
    // caught.
    FLOAT red = 0, green = 0, blue = 1;
    c->GetRed(&red);
    c->GetGreen(&green);
    c->GetBlue(&blue);
    EXPECT_FLOAT_EQ(red, 1.0f);
    EXPECT_FLOAT_EQ(green, 128 / 255.0f);
    EXPECT_FLOAT_EQ(blue, 0.0f);
    // Writing one part must leave the other two as SetInt made them.
    c->SetBlue(0.25f);
    ComVariant vc;
    c->Get(&vc);
    EXPECT_EQ(VrmlTestFloats(vc), (std::vector<float>{1.0f, 128 / 255.0f, 0.25f}));
    // A color needs three numbers; a shorter array is refused and not filled up.
    EXPECT_EQ(c->Set(VrmlTestVector({1, 2})), E_INVALIDARG);
    // SFVec3f through Set, SetValue, and its parts; arrays of plain VT_R4 and by reference too.
    auto v3 = VrmlTestTyped<IVrmlSFVec3f>(s, u"v3");
    ASSERT_EQ(v3->Set(VrmlTestVector({1, 2, 3})), S_OK);
    FLOAT y = 0;
    v3->GetY(&y);
    EXPECT_EQ(y, 2.0f);
    {
        ComVariant plain;
        // This array holds bare floats of type VT_R4, built by hand instead of by the helper used
        // elsewhere in the test.
        plain.vt = VT_ARRAY | VT_R4;
        plain.parray = SafeArrayCreateVector(VT_R4, 0, 3);
        for (LONG i = 0; i < 3; ++i) {
            float f = 7.0f + static_cast<float>(i);
            SafeArrayPutElement(plain.parray, &i, &f);
        }
        // The reference only points at the other variant and owns nothing, so that one has to
        // outlive the call. SetValue must look through VT_BYREF | VT_VARIANT to the array behind
        // it, which is how script engines often pass variables.
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &plain;
        ASSERT_EQ(v3->SetValue(ref), S_OK);
        ComVariant got;
        v3->GetValue(&got);
        EXPECT_EQ(VrmlTestFloats(got), (std::vector<float>{7, 8, 9}));
    }
    // SFString, SFTime, SFFloat, SFInt32, SFRotation.
    auto str = VrmlTestTyped<IVrmlSFString>(s, u"s");
    str->Set(ComBstr(u"R1@@0"));
    ComBstr sv;
    str->Get(sv.GetAddress());
    EXPECT_EQ(sv.Str(), u"R1@@0");
    auto t = VrmlTestTyped<IVrmlSFTime>(s, u"t");
    t->Set(12.5);
    DOUBLE tv = 0;
    t->Get(&tv);
    EXPECT_EQ(tv, 12.5);
    auto f = VrmlTestTyped<IVrmlSFFloat>(s, u"f");
    ComVariant text(u"1.5");
    ASSERT_EQ(f->SetValue(text), S_OK);  // texts that are numbers are taken
    FLOAT fv = 0;
    f->Get(&fv);
    EXPECT_EQ(fv, 1.5f);
    // Only failure is demanded here, not a particular code.
    EXPECT_NE(f->SetValue(ComVariant(u"x")), S_OK);
    auto i = VrmlTestTyped<IVrmlSFInt32>(s, u"i");
    i->Set(-3);
    LONG iv = 0;
    i->Get(&iv);
    EXPECT_EQ(iv, -3);
    auto r = VrmlTestTyped<IVrmlSFRotation>(s, u"r");
    r->Set(VrmlTestVector({0, 1, 0, 1.5f}));
    ComVariant rv;
    r->Get(&rv);
    EXPECT_EQ(VrmlTestFloats(rv), (std::vector<float>{0, 1, 0, 1.5f}));
    // SFNode: a node of the engine, or empty.
    auto n = VrmlTestTyped<IVrmlSFNode>(s, u"n");
    ComPtr<IVrmlNode> group, got;
    engine->CreateNode(ComBstr(u"Group"), nullptr, group.ReleaseAndGetAddressOf());
    ASSERT_EQ(n->Set(group), S_OK);
    n->Get(got.ReleaseAndGetAddressOf());
    // Identity is compared, not content: the field must hand back the node it was given and not a
    // copy.
    EXPECT_TRUE(IsSameObject(got.Get(), group.Get()));
    ComVariant nv;
    n->GetValue(&nv);
    EXPECT_EQ(nv.vt, VT_UNKNOWN);
    // Null is a valid value for a single-node field and empties it, whereas a node list refuses
    // null.
    n->Set(nullptr);
    n->Get(got.ReleaseAndGetAddressOf());
    EXPECT_FALSE(got);
    // The variant still holds a reference to the group; clearing it releases that before the
    // variant is used as an out parameter again.
    nv.Clear();
    n->GetValue(&nv);
    // An empty node field reads as VT_EMPTY, not as VT_UNKNOWN with a null pointer, so callers
    // have to check the type first.
    EXPECT_EQ(nv.vt, VT_EMPTY);
    // SFImage through the plain single-value interface.
    auto img = VrmlTestField(s, u"img").As<IVrmlSingleValue>();
    // An image is width, height and number of components, followed by one number for each pixel.
    // This is a single pixel of one component with the value 255.
    ComVariant pixels = VrmlTestVector({1, 1, 1, 255});
    ASSERT_EQ(img->SetValue(pixels), S_OK);
    // A 2 by 2 image needs four pixel numbers after its three leading ones, seven in all, but only
    // one follows, so the write is refused.
    EXPECT_EQ(img->SetValue(VrmlTestVector({2, 2, 1, 0})), E_INVALIDARG);
    // eventIns keep the last value; eventOuts are sent by the engine only.
    auto in = VrmlTestField(s, u"in").As<IVrmlSingleValue>();
    ASSERT_EQ(in->SetValue(VrmlTestVector({4, 5, 6})), S_OK);
    ComVariant inv;
    in->GetValue(&inv);
    EXPECT_EQ(VrmlTestFloats(inv), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(VrmlTestField(s, u"out").As<IVrmlSingleValue>()->SetValue(VrmlTestVector({1, 1, 1})), E_FAIL);
}

TEST(VrmlNodeTest, FieldNamesResolveAsTheCollectionSays) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNode> t;
    engine->CreateNode(ComBstr(u"Transform"), nullptr, t.ReleaseAndGetAddressOf());
    ComPtr<IVrmlField> base = VrmlTestField(t, u"translation");
    ASSERT_TRUE(base);
    // An exposedField also answers to its set_ and _changed names, and all three lead to one field
    // object.
    EXPECT_TRUE(IsSameObject(VrmlTestField(t, u"set_translation").Get(), base.Get()));
    EXPECT_TRUE(IsSameObject(VrmlTestField(t, u"translation_changed").Get(), base.Get()));
    EXPECT_FALSE(VrmlTestField(t, u"bboxSize_changed"));  // a plain field has no events
    // Names are matched with their case, and an empty name finds nothing.
    EXPECT_FALSE(VrmlTestField(t, u"Translation"));
    EXPECT_FALSE(VrmlTestField(t, u""));
    ComPtr<IVrmlFieldCollection> fields;
    t->GetFields(fields.ReleaseAndGetAddressOf());
    LONG n = 0;
    fields->Count(&n);
    // The set_ and _changed names are aliases and not members: the six exposed fields of a
    // Transform count once each, beside two eventIns and two plain fields.
    EXPECT_EQ(n, 10);
    ComPtr<IVrmlField> byIndex;
    // A number in the variant selects by position, counted from zero.
    ASSERT_EQ(fields->Item(ComVariant(0), byIndex.ReleaseAndGetAddressOf()), S_OK);
    ComBstr name;
    byIndex->GetName(name.GetAddress());
    EXPECT_EQ(name.Str(), u"addChildren");
    // Ten is one past the last index. The call must also clear the pointer, which still held
    // addChildren from the call before.
    EXPECT_EQ(fields->Item(ComVariant(10), byIndex.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_FALSE(byIndex);
}

TEST(VrmlNodeTest, MultiValuedFieldsAreEdited) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, kAllTypes, nodes), S_OK);
    ComPtr<IVrmlNode> s = VrmlTestItem(nodes, 0);
    // Both positions are VT_ERROR variants: scode 0 adds at the end and scode 1 at the front.
    ComVariant append = ComVariant::Error(0), front = ComVariant::Error(0);
    front.scode = 1;
    append.scode = 0;
    auto mv3 = VrmlTestTyped<IVrmlMFVec3f>(s, u"mv3");
    // Reads the whole list anew through the interface and flattens it, so each check sees the
    // count, the order and the values at once.
    auto points = [&] {
        std::vector<float> out;
        LONG n = 0;
        mv3->Count(&n);
        for (LONG i = 0; i < n; ++i) {
            ComVariant v;
            mv3->Item(i, &v);
            for (float x : VrmlTestFloats(v)) out.push_back(x);
        }
        return out;
    };
    ASSERT_EQ(mv3->Add(VrmlTestVector({1, 1, 1}), append), S_OK);
    ASSERT_EQ(mv3->Add(VrmlTestVector({0, 0, 0}), front), S_OK);
    // The two adds left 0 0 0 and 1 1 1, so the count is 2 and index 3 lies beyond it. The gap at
    // index 2 is filled with a zero point, giving four points.
    ASSERT_EQ(mv3->Set1Value(3, VrmlTestVector({3, 3, 3})), S_OK);  // grows the list
    EXPECT_EQ(points(), (std::vector<float>{0, 0, 0, 1, 1, 1, 0, 0, 0, 3, 3, 3}));
    // Takes out the filler, and the point behind it moves down to index 2.
    ASSERT_EQ(mv3->RemoveAt(2), S_OK);
    EXPECT_EQ(points(), (std::vector<float>{0, 0, 0, 1, 1, 1, 3, 3, 3}));
    // Three points remain, so index 3 is just past the end. Growing is left to Set1Value; RemoveAt
    // refuses.
    EXPECT_EQ(mv3->RemoveAt(3), E_INVALIDARG);
    EXPECT_EQ(mv3->Set1Value(-1, VrmlTestVector({1, 1, 1})), E_INVALIDARG);
    EXPECT_EQ(mv3->Add(VrmlTestVector({1, 1}), append), E_INVALIDARG);
    // A plain number is not taken as a position to insert at.
    ComVariant wrong(3);
    EXPECT_EQ(mv3->Add(VrmlTestVector({1, 1, 1}), wrong), E_INVALIDARG);

    auto mv2 = VrmlTestTyped<IVrmlMFVec2f>(s, u"mv2");
    // Writing index 1 of an empty list fills index 0 as well, so the count becomes 2.
    ASSERT_EQ(mv2->Set1Value(1, VrmlTestVector({0.4f, 0.4f})), S_OK);
    LONG n2 = 0;
    mv2->Count(&n2);
    EXPECT_EQ(n2, 2);

    auto mn = VrmlTestTyped<IVrmlMFNode>(s, u"mn");
    ComPtr<IVrmlNode> a, b, c, got;
    engine->CreateNode(ComBstr(u"Group"), ComBstr(u"a"), a.ReleaseAndGetAddressOf());
    engine->CreateNode(ComBstr(u"Group"), ComBstr(u"b"), b.ReleaseAndGetAddressOf());
    engine->CreateNode(ComBstr(u"Group"), ComBstr(u"c"), c.ReleaseAndGetAddressOf());
    ASSERT_EQ(mn->Add(a, append), S_OK);
    ASSERT_EQ(mn->Add(b, front), S_OK);
    ASSERT_EQ(mn->Set1Value(2, c), S_OK);  // index == Count appends
    // The list holds three nodes, so index 4 would leave a gap at 3. A point list fills such a gap
    // with zeros, but a node list has no node to put there and refuses.
    EXPECT_EQ(mn->Set1Value(4, c), E_INVALIDARG);
    EXPECT_EQ(mn->Add(nullptr, append), E_INVALIDARG);
    std::u16string order;
    LONG n = 0;
    mn->Count(&n);
    for (LONG i = 0; i < n; ++i) {
        mn->Item(i, got.ReleaseAndGetAddressOf());
        order += VrmlTestName(got);
    }
    // a was appended, b went in front of it and c was set at the end, and the refused calls must
    // have left no trace.
    EXPECT_EQ(order, u"bac");
    ComVariant asVariant;
    // The typed interface's Item returns a node pointer; going through the base interface reaches
    // the Item that returns a variant.
    ComPtr<IVrmlMultiValue>(mn.Get())->Item(0, &asVariant);
    EXPECT_EQ(asVariant.vt, VT_UNKNOWN);
    ASSERT_EQ(mn->RemoveAt(0), S_OK);
    // Without b two nodes are left, so index 2 is out of range. The pointer must come back null
    // and not keep the last node read in the loop.
    EXPECT_EQ(mn->Item(2, got.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(got);
}

}  // namespace
