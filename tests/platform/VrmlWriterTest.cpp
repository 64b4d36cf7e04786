// The scene writer: what it writes reads back, through the engine's own parser, to the same
// scene (a structural comparison: types, names, field values, sharing, cycles and routes).
#include <unordered_map>

#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlNodeModel.h"

namespace {

// The index VARIANT handed to Add for a node that goes to the end: type VT_ERROR with scode 0. The
// sensor further down is added with scode 1 instead.
ComVariant Append() {
    ComVariant v = ComVariant::Error(0);
    v.scode = 0;
    return v;
}

// Compares two scenes node by node; names that the writer had to make up may differ.
class CSceneCompare {
public:
    // Walks both scenes in step, pairing each node with its partner, and then checks the routes.
    // Routes come last because one may lead to a node that the walk reaches later, and its partner
    // must be known by then. The pairs are kept in the object, so use a new one for each
    // comparison. On failure strWhy tells where.
    bool Same(const std::vector<ComPtr<CVrmlNode>>& a, const std::vector<ComPtr<CVrmlNode>>& b) {
        if (a.size() != b.size()) return Fail("root count");
        for (size_t i = 0; i < a.size(); ++i)
            if (!Node(a[i].Get(), b[i].Get())) return false;
        return Routes();
    }
    std::string strWhy;

private:
    // Always returns false, so a check can be written as "condition || Fail(reason)" and sets the
    // reason only when it does not hold.
    bool Fail(const std::string& why) {
        strWhy = why;
        return false;
    }
    // Equal, made up by the writer ("_wbN"), or with the characters no identifier may hold as '_'.
    static bool SameName(const std::u16string& a, const std::u16string& b) {
        if (a == b || b.starts_with(u"_wb")) return true;
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && b[i] != u'_') return false;
        return true;
    }
    bool Node(CVrmlNode* a, CVrmlNode* b) {
        // Two null nodes are equal; one null against a node is a difference.
        if (!a || !b) return a == b || Fail("null node");
        // A node met before must have the same partner as the first time. This checks that a node
        // shared in the first scene is also shared in the second, and it ends the walk when a
        // field leads back to a node already visited.
        auto it = m_map.find(a);
        if (it != m_map.end()) return it->second == b || Fail("sharing differs at " + U16ToUtf8(a->Name()));
        // Must be stored before the fields are visited; otherwise a cycle would recurse without
        // end.
        m_map[a] = b;
        if (a->TypeName() != b->TypeName()) return Fail("type " + U16ToUtf8(a->TypeName()));
        if (!SameName(a->Name(), b->Name())) return Fail("name " + U16ToUtf8(a->Name()) + " / " + U16ToUtf8(b->Name()));
        // Checked first so that the index in the loop below is valid for both nodes.
        if (a->FieldCount() != b->FieldCount()) return Fail("field count of " + U16ToUtf8(a->TypeName()));
        for (size_t i = 0; i < a->FieldCount(); ++i) {
            const CVrmlField* fa = a->FieldAt(i);
            const CVrmlField* fb = b->FieldAt(i);
            if (fa->Name() != fb->Name() || fa->Kind() != fb->Kind()) return Fail("field " + U16ToUtf8(fa->Name()));
            // Pure events have no stored value to compare; their routes are checked in Routes.
            if (fa->Kind() == VRML_KIND_EVENTIN || fa->Kind() == VRML_KIND_EVENTOUT) continue;
            const CVrmlValue& va = fa->Value();
            const CVrmlValue& vb = fb->Value();
            if (va.Type() == VRML_TYPE_SFNODE) {
                // Nodes are compared by structure, because the two scenes belong to different
                // engines and their pointers differ. The failure deeper down has already set
                // strWhy, so it is not overwritten here.
                if (!Node(va.GetNode(), vb.GetNode())) return false;
            } else if (va.Type() == VRML_TYPE_MFNODE) {
                if (va.GetNodes().size() != vb.GetNodes().size()) return Fail("children of " + U16ToUtf8(a->Name()));
                for (size_t k = 0; k < va.GetNodes().size(); ++k)
                    if (!Node(va.GetNodes()[k].Get(), vb.GetNodes()[k].Get())) return false;
            } else if (!(va == vb)) {
                return Fail("value of " + U16ToUtf8(a->TypeName()) + "." + U16ToUtf8(fa->Name()));
            }
        }
        return true;
    }
    // Translates each route target of the first scene to its partner and compares the lists, field
    // by field. Both the target node and its field index must agree, and so must the order of the
    // routes.
    bool Routes() {
        for (const auto& [a, b] : m_map) {
            for (size_t i = 0; i < a->FieldCount(); ++i) {
                std::vector<std::pair<CVrmlNode*, int>> ra, rb;
                // Entries whose Get is null are skipped on both sides. The count test before the
                // lookup matters: operator[] on an unknown node would insert into the map while it
                // is being iterated. A target that was not part of the walk becomes null and so
                // shows up as a difference.
                for (const auto& r : a->FieldAt(i)->vecRoutes)
                    if (r.Get()) ra.push_back({m_map.count(r.GetNode()) ? m_map[r.GetNode()] : nullptr, r.nField});
                for (const auto& r : b->FieldAt(i)->vecRoutes)
                    if (r.Get()) rb.push_back({r.GetNode(), r.nField});
                if (ra != rb) return Fail("routes of " + U16ToUtf8(a->Name()));
            }
        }
        return true;
    }
    std::unordered_map<CVrmlNode*, CVrmlNode*> m_map;
};

// Writes the scene, reads it into a second engine, compares the two, then writes the copy again.
void ExpectRoundTrip(IVrmlEngine* engine) {
    std::string text;
    ASSERT_EQ(VrmlWriteScene(engine, text), S_OK);
    auto copy = CreateVrmlEngine();  // no library: the text declares what it uses
    ASSERT_EQ(VrmlTestLoadScene(copy, text), S_OK) << text;
    CSceneCompare cmp;
    EXPECT_TRUE(cmp.Same(VrmlWorldOf(engine)->RootNodes(), VrmlWorldOf(copy)->RootNodes())) << cmp.strWhy << "\n"
                                                                                            << text;
    std::string again;
    ASSERT_EQ(VrmlWriteScene(copy, again), S_OK);
    // The comparison lets some names differ, so this adds a stricter check: writing the copy must
    // give the same text byte for byte, made-up names included.
    EXPECT_EQ(again, text);
}

TEST(VrmlWriterTest, FixtureSceneReadsBackTheSame) {
    auto engine = CreateVrmlEngine();
    VrmlTestLoadLibrary(engine);
    // The library has to be loaded first, since the scene uses PROTOs from it.
    ASSERT_EQ(VrmlTestLoadScene(engine, VrmlReadData("scene.wrl")), S_OK);
    ExpectRoundTrip(engine);
    std::string text;
    VrmlWriteScene(engine, text);
    EXPECT_NE(text.find("PROTO _object_site_"), std::string::npos);
    EXPECT_EQ(text.find("PROTO _meter_dial_"), std::string::npos);  // unused PROTOs stay out
    EXPECT_NE(text.find("ROUTE ps.translation_changed TO Node2.translation"), std::string::npos);
}

TEST(VrmlWriterTest, SceneBuiltThroughTheInterfacesReadsBackTheSame) {
    auto engine = CreateVrmlEngine();
    VrmlTestLoadLibrary(engine);
    // Both sources of PROTOs must be loaded before the VrmlTestInstance calls below look them up.
    ASSERT_EQ(engine->CreateProtoFromString(ComBstr::FromUtf8(VrmlReadData("wireline.wrl"))), S_OK);
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComPtr<IVrmlNode> shared;  // one unnamed node in two places
    // Used as the appearance of both shapes in the loop. It has no name, so the writer has to make
    // one up to refer to it the second time.
    engine->CreateNode(ComBstr(u"Appearance"), nullptr, shared.ReleaseAndGetAddressOf());
    for (int k = 0; k < 2; ++k) {
        // Two devices as the placing code builds them: a site, its model, a drag sensor "ps".
        ComPtr<IVrmlNode> site = VrmlTestInstance(engine, u"_object_site_");
        site->SetName(ComBstr(k ? u"Node7" : u"Node5"));
        VrmlTestTyped<IVrmlSFString>(site, u"_object_name_")->Set(ComBstr(u"EleParent"));
        root->Add(site, Append());
        ComPtr<IVrmlNode> model = VrmlTestInstance(engine, u"_part_");
        model->SetName(ComBstr(k ? u"Node8" : u"Node6"));
        VrmlTestTyped<IVrmlMFNode>(site, u"children")->Add(model, Append());
        // The model lies in the site's children and this field points back to the site, so the
        // scene holds a cycle that both the writer and the comparison must get through.
        VrmlTestTyped<IVrmlSFNode>(model, u"_object_site_")->Set(site);
        ComPtr<IVrmlNode> shape;
        engine->CreateNode(ComBstr(u"Shape"), nullptr, shape.ReleaseAndGetAddressOf());
        VrmlTestTyped<IVrmlSFNode>(shape, u"appearance")->Set(shared);
        VrmlTestTyped<IVrmlMFNode>(model, u"children")->Add(shape, Append());
        ComPtr<IVrmlNode> ps;
        engine->CreateNode(ComBstr(u"PlaneSensor"), ComBstr(u"ps"), ps.ReleaseAndGetAddressOf());
        // The offsets differ between the devices, 0 and 0.5 in x, so mixing up the two sensors
        // would be noticed. 0.12000047 is a float that a short decimal form would not bring back
        // exactly.
        VrmlTestTyped<IVrmlSFVec3f>(ps, u"offset")->Set(VrmlTestVector({0.5f * k, 0.25f, 0.12000047f}));
        ComVariant front = ComVariant::Error(0);
        front.scode = 1;
        VrmlTestTyped<IVrmlMFNode>(site, u"children")->Add(ps, front);
        // The route is given by node, not by name. Both sensors are called "ps", so in the text
        // the name alone does not tell them apart.
        ASSERT_EQ(engine->AddRoute(ps, ComBstr(u"translation_changed"), model, ComBstr(u"translation")), S_OK);
        ComPtr<IVrmlNode> sensor;
        engine->CreateNode(ComBstr(u"TransformSensor"), ComBstr(u"NodeTrans"), sensor.ReleaseAndGetAddressOf());
        VrmlTestTyped<IVrmlMFNode>(model, u"children")->Add(sensor, Append());
    }
    // A wire with a shaped spine, a sleeve below it, and a name that is no identifier.
    ComPtr<IVrmlNode> wire = VrmlTestInstance(engine, u"WireLine");
    wire->SetName(ComBstr(u"line 1"));
    // Covers a tiny value, 1e-7, next to ordinary ones, all of which must read back exactly.
    VrmlTestTyped<IVrmlMFVec3f>(wire, u"spine")->Set1Value(1, VrmlTestVector({1.5f, -0.099998675f, 1e-7f}));
    // The three bytes 0x12, 0x34 and 0x56 differ, so swapped colour channels would not go
    // unnoticed.
    VrmlTestTyped<IVrmlSFColor>(wire, u"col")->SetInt(0x123456);
    ComPtr<IVrmlNode> sleeve = VrmlTestInstance(engine, u"WireLine");
    sleeve->SetName(ComBstr(u"Wrap1"));
    VrmlTestTyped<IVrmlMFNode>(wire, u"childrenNode")->Add(sleeve, Append());
    root->Add(wire, Append());
    ExpectRoundTrip(engine);

    // The two sensors keep their shared name: each ROUTE follows its own device.
    std::string text;
    VrmlWriteScene(engine, text);
    auto copy = CreateVrmlEngine();
    ASSERT_EQ(VrmlTestLoadScene(copy, text), S_OK);
    int nPs = 0;
    for (const auto& p : VrmlWorldOf(copy)->RootNodes())
        if (p->TypeName() == u"_object_site_")
            for (const auto& c : p->FieldValue(u"children")->GetNodes()) nPs += c->Name() == u"ps";
    // One "ps" directly under each of the two sites: neither was renamed or lost.
    EXPECT_EQ(nPs, 2);
    EXPECT_NE(text.find("DEF line_1 WireLine"), std::string::npos);
}

TEST(VrmlWriterTest, EveryValueTypeReadsBackTheSame) {
    auto engine = CreateVrmlEngine();
    // One field for each value type, with limits among them: the smallest and largest 32-bit
    // integers, an empty list, an empty string, escaped quotes and backslashes, and text outside
    // ASCII. "USE Inner" in mn refers to the node defined in field n, so sharing across fields is
    // covered too.
    const std::string text =
        "DEF S Script {\n"
        "  url \"javascript: f(\\\"q\\\\x\\\")\"\n"
        "  directOutput TRUE\n"
        "  field SFBool b TRUE field SFColor c 0.1 0.2 0.3 field SFFloat f -1.25e-3\n"
        "  field SFImage img 2 1 4 0xFF00FF00 0x00000001 field SFInt32 i -2147483648\n"
        "  field SFNode n DEF Inner Group {} field SFRotation r 0 1 0 3.14159\n"
        "  field SFString s \"\xe7\xba\xbf \\\" \\\\\" field SFTime t 1234567890.125 field SFVec2f v2 1 2\n"
        "  field SFVec3f v3 0.12000047 -0.099998675 3 field MFColor mc [1 0 0, 0 1 0]\n"
        "  field MFFloat mf [1.5, 2] field MFInt32 mi [0x7FFFFFFF, -1] field MFNode mn [USE Inner, Shape {}]\n"
        "  field MFRotation mr [0 0 1 0] field MFString ms [\"a\", \"\"] field MFTime mt [0.5]\n"
        "  field MFVec2f mv2 [0.01 0.01] field MFVec3f mv3 [] eventIn SFTime set_reset eventOut SFVec3f red_box\n"
        "}\n"
        "DEF T Transform { translation 1 2 3 scale 1 1 1 }\n"
        "ROUTE S.red_box TO T.set_translation\n";
    ASSERT_EQ(VrmlTestLoadScene(engine, text), S_OK);
    ExpectRoundTrip(engine);
    std::string out;
    VrmlWriteScene(engine, out);
    // 1 1 1 is the default scale of a Transform, so leaving it out loses nothing: the parser fills
    // it in again.
    EXPECT_EQ(out.find("scale 1 1 1"), std::string::npos);  // defaults are not written
}

TEST(VrmlWriterTest, EmptySceneAndForeignEngine) {
    auto engine = CreateVrmlEngine();
    // The old content shows that the writer replaces the string and does not append to it.
    std::string text = "x";
    ASSERT_EQ(VrmlWriteScene(engine, text), S_OK);
    EXPECT_EQ(text, "#VRML V2.0 utf8\n\n");
    EXPECT_EQ(VrmlWriteScene(nullptr, text), E_INVALIDARG);
}

}  // namespace
