// Picking in the in-process engine: hit lists at a pixel and along a ray, the pick point,
// bounds, TransformSensor outputs and the pointing-device sensors.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VrmlTestSupport.h"
#include "platform/vrml/GeometryVariants.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/vrml/VrmlViewerHooks.h"

using vrmlgeo::CVec3;

namespace {

// The PROTOs the scenes use: a site, a model part with a name, and a weld point with its two
// forms (front and back face).
constexpr const char* kProtos = R"(#VRML V2.0 utf8
PROTO _object_site_ [
  exposedField SFString _object_name_ "EleParent"
  exposedField SFNode _parent_site_ NULL
  exposedField MFNode children []
  exposedField SFVec3f translation 0 0 0
] { Transform { translation IS translation children IS children } }
PROTO Part [
  exposedField SFString _object_name_ ""
  exposedField SFVec3f translation 0 0 0
  exposedField SFRotation rotation 0 0 1 0
  exposedField MFNode children []
] { Transform { translation IS translation rotation IS rotation children IS children } }
PROTO WeldPoint [
  exposedField SFInt32 whichChoice 0
] {
  Switch { whichChoice IS whichChoice choice [
    Transform { translation 0 0 0.02 children [ Shape { geometry Sphere { radius 0.02 } } ] }
    Transform { translation 0 0 -0.02 children [ Shape { geometry Sphere { radius 0.015 } } ] }
  ] }
}
)";

// The PROTO text goes in front of the scene and already carries the VRML header, so a scene string
// is written without one. EXPECT is used because a function that returns a value cannot contain
// ASSERT; after a failed load the engine is still returned.
ComPtr<IVrmlEngine> LoadEngine(const std::string& scene) {
    ComPtr<IVrmlEngine> engine = CreateVrmlEngine();
    EXPECT_EQ(VrmlTestLoadScene(engine, std::string(kProtos) + scene), S_OK);
    return engine;
}

// Looks the field up by name in the node's collection and then asks it for the interface T. Both
// built-in nodes and PROTO instances are read this way. The result is empty if the field does not
// offer T, and callers use it without a test, so T has to match the field's declared type.
template <class T>
ComPtr<T> FieldOf(IVrmlNode* node, const char16_t* name) {
    ComPtr<IVrmlFieldCollection> fields;
    EXPECT_EQ(node->GetFields(fields.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlField> field;
    ComVariant key(name);
    EXPECT_EQ(fields->Item(key, field.ReleaseAndGetAddressOf()), S_OK) << U16ToUtf8(name);
    return field.As<T>();
}

ComVariant Floats(std::initializer_list<float> values) {
    ComVariant v;
    vrmlgeo::FloatsToVariant(values.begin(), static_cast<int>(values.size()), &v);
    return v;
}

// Fails the test if the variant is no vector but still returns a point, so callers can go on with
// their comparison.
CVec3 ToVec3(const VARIANT& v) {
    CVec3 p;
    EXPECT_TRUE(vrmlgeo::VariantToVec3(v, &p));
    return p;
}

CVec3 ReadVec3(IVrmlNode* node, const char16_t* name) {
    auto f = FieldOf<IVrmlSFVec3f>(node, name);
    ComVariant v;
    EXPECT_EQ(f->Get(&v), S_OK);
    return ToVec3(v);
}

// The coordinates are narrowed to float, the precision of an SFVec3f, which is why tests read them
// back with a tolerance. An ASSERT in here leaves this helper and not the test that called it.
void SetVec3(IVrmlNode* node, const char16_t* name, CVec3 p) {
    auto f = FieldOf<IVrmlSFVec3f>(node, name);
    ComVariant v = Floats({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    ASSERT_EQ(f->Set(v), S_OK);
}

ComPtr<IVrmlNode> HitAt(IVrmlNodeArray* hits, LONG i) {
    ComPtr<IVrmlNode> node;
    EXPECT_EQ(hits->Item(i, node.ReleaseAndGetAddressOf()), S_OK);
    return node;
}

void ExpectNear(const CVec3& a, const CVec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Start-up's home view and board placement: the eye at (0, 0, 4.2), the board's content
// centred at (0, 0, 0.02).
void HomeViewAndPlaceBoard(IVrmlEngine* engine, IVrmlNode* board) {
    // The engine first gives a value that stands for its current viewpoint, and that value is
    // exchanged for an object. The position is set on the object before it is bound, so the view
    // that is bound already has the eye in its new place.
    ComVariant vp;
    ASSERT_EQ(engine->GetViewpoint(&vp), S_OK);
    ComPtr<IVrmlViewpoint> viewpoint;
    ASSERT_EQ(engine->GetViewpointObject(vp, viewpoint.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(viewpoint->SetPosition(Floats({0, 0, 4.2f})), S_OK);
    ComVariant bind;
    ASSERT_EQ(viewpoint->GetBindValue(&bind), S_OK);
    ASSERT_EQ(engine->BindViewpoint(bind), S_OK);

    ComVariant bounds;
    // The six numbers are the centre and then the size, with the board's own translation left out,
    // so the result does not depend on where the board stood before. Moving by the negated centre
    // brings it to the origin and 0.02 is added in z: the centre (1, 2, 0.5) gives the translation
    // (-1, -2, -0.48).
    ASSERT_EQ(board->GetBounds(VARIANT_TRUE, &bounds), S_OK);
    std::vector<double> b;
    ASSERT_TRUE(vrmlgeo::VariantToDoubles(bounds, &b));
    ASSERT_EQ(b.size(), 6u);
    SetVec3(board, u"translation",
            {-static_cast<float>(b[0]), -static_cast<float>(b[1]), 0.02f - static_cast<float>(b[2])});
}

// Collects the events of the fields it is advised on, so a test can count them and look at their
// values afterwards.
class CRecordingCallback : public ComObject<IVRMLEventCallback> {
public:
    struct CEvent {
        LONG nId;
        ComPtr<IUnknown> pValue;
    };
    HRESULT OnEventOut(IUnknown* value, VARIANT* userData, DOUBLE) override {
        // The id is the number handed to Advise; -1 marks an event whose user data is missing or
        // no VT_I4. The value is kept in a ComPtr because the tests query it after the callback
        // has returned.
        vecEvents.push_back({userData && userData->vt == VT_I4 ? userData->lVal : -1, ComPtr<IUnknown>(value)});
        return S_OK;
    }
    std::vector<CEvent> vecEvents;
};

// The box is centred away from the origin, so a placement that ignored the bounds' centre would
// miss every expected position.
constexpr const char* kBoard = R"(
DEF board Transform { children [
  Transform { translation 1 2 0.5 children [ Shape { geometry Box { size 6 4 0.2 } } ] }
] }
)";

TEST(VrmlPickTest, BoardBoundsPutItsFacesAtTheBoardLevels) {
    auto engine = LoadEngine(kBoard);
    auto board = VrmlTestNamed(engine, u"board");
    // Own translation left out, the inner one applied.
    SetVec3(board, u"translation", {7, 7, 7});
    ComVariant bounds;
    ASSERT_EQ(board->GetBounds(VARIANT_TRUE, &bounds), S_OK);
    std::vector<double> b;
    ASSERT_TRUE(vrmlgeo::VariantToDoubles(bounds, &b));
    ASSERT_EQ(b.size(), 6u);
    // Centre first, then size. The translation (7, 7, 7) set above must not appear here, while the
    // inner (1, 2, 0.5) must.
    const double expected[6] = {1, 2, 0.5, 6, 4, 0.2};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(b[i], expected[i], 1e-6) << i;

    HomeViewAndPlaceBoard(engine, board);
    ExpectNear(ReadVec3(board, u"translation"), {-1, -2, -0.48}, 1e-6);
    // The front face is met from the eye, the back face from behind.
    struct {
        CVec3 from, direction;
        double z;
    } rays[] = {{{0.3, 0.2, 5}, {0, 0, -1}, 0.12}, {{0.3, 0.2, -5}, {0, 0, 1}, -0.08}};
    // The box is 0.2 thick around z = 0.02, so its faces lie at 0.12 and -0.08. Each ray starts on
    // the outer side of the face it should meet.
    for (const auto& r : rays) {
        ComVariant hit;
        ASSERT_EQ(engine->RayPick(Floats({float(r.from.x), float(r.from.y), float(r.from.z)}),
                                  Floats({float(r.direction.x), float(r.direction.y), float(r.direction.z)}), &hit),
                  S_OK);
        EXPECT_NEAR(ToVec3(hit).z, r.z, 1e-6);
    }
    // The pick at the centre of the view lies on the front face, above the weld threshold.
    ComPtr<IVrmlNodeArray> hits;
    ASSERT_EQ(engine->Pick(400, 300, hits.ReleaseAndGetAddressOf()), S_OK);
    ComVariant p;
    ASSERT_EQ(engine->GetPickPoint(&p), S_OK);
    // The point is rounded to float before the comparison, so the front face has to stay above the
    // threshold in single precision too.
    EXPECT_GT(static_cast<double>(static_cast<float>(ToVec3(p).z)), 0.10000047);

    // Nodes without geometry, and geometry in a node's own system.
    auto other = LoadEngine(R"(
DEF empty Group { }
DEF ts TransformSensor { }
DEF part Part { translation 5 5 5 children [ Transform { scale 2 1 1 children [
  Shape { geometry Cylinder { radius 0.5 height 1 } } ] } ] }
)");
    // Nodes without geometry give six zeros and not an error. For the Part its translation of 5 is
    // left out, but the scale inside it counts: a cylinder of diameter 1 becomes 2 wide and keeps
    // its height and depth of 1.
    struct {
        const char16_t* szName;
        double b[6];
    } cases[] = {
        {u"empty", {0, 0, 0, 0, 0, 0}},
        {u"ts", {0, 0, 0, 0, 0, 0}},
        {u"part", {0, 0, 0, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        ComVariant v;
        ASSERT_EQ(VrmlTestNamed(other, c.szName)->GetBounds(VARIANT_TRUE, &v), S_OK);
        ASSERT_TRUE(vrmlgeo::VariantToDoubles(v, &b));
        // The vector is used again for each case, so the size also shows that the conversion
        // replaces the old numbers and does not append to them.
        ASSERT_EQ(b.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(b[i], c.b[i], 1e-6) << U16ToUtf8(c.szName) << " " << i;
    }
}

TEST(VrmlPickTest, DroppedDeviceIsFoundAtItsPixelWithItsPath) {
    auto engine = LoadEngine(kBoard);
    auto board = VrmlTestNamed(engine, u"board");
    HomeViewAndPlaceBoard(engine, board);

    // The drop: pick the board under the pixel, load the model, put it in a new site at the root
    // and move it to the picked point.
    ComPtr<IVrmlNodeArray> hits;
    // This pick has to come before GetPickPoint, which reports the point of the last pick. The
    // pixel lies over the board's front face, so z is 0.12.
    ASSERT_EQ(engine->Pick(300, 220, hits.ReleaseAndGetAddressOf()), S_OK);
    ComVariant pickPoint;
    ASSERT_EQ(engine->GetPickPoint(&pickPoint), S_OK);
    const CVec3 p = ToVec3(pickPoint);
    EXPECT_NEAR(p.z, 0.12, 1e-6);

    ComPtr<IVrmlNodeArray> model;
    ComBstr text(
        u"Part { _object_name_ \"R1@@0\" children [ Shape { geometry Box { size 0.1 0.1 0.06 } } "
        u"Part { _object_name_ \"R_1\" translation 0.03 0 0.03 children [ "
        u"Shape { geometry Sphere { radius 0.01 } } ] } ] }");
    // The text uses Part without declaring it, which works because the PROTOs loaded with the
    // scene stay known to the engine. The nodes made here are not in the scene until they are
    // added below a root.
    ASSERT_EQ(engine->CreateVrmlFromString(text, model.ReleaseAndGetAddressOf()), S_OK);
    auto device = HitAt(model, 0);
    ComPtr<IVrmlProtoTable> protos;
    ASSERT_EQ(engine->GetProtoTable(protos.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlProto> siteProto;
    // The site comes from the PROTO table by name and starts with no children. It joins the root
    // nodes first, and the device is put into it after that.
    ASSERT_EQ(protos->Find(ComVariant(u"_object_site_"), siteProto.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlNode> site;
    ASSERT_EQ(siteProto->CreateInstance(site.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(site->SetName(ComBstr(u"Node1")), S_OK);
    ComPtr<IVrmlNodeCollection> roots;
    ASSERT_EQ(engine->GetRootNodes(roots.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(roots->Add(site, ComVariant::Error(0)), S_OK);
    ASSERT_EQ(FieldOf<IVrmlMFNode>(site, u"children")->Add(device, ComVariant::Error(0)), S_OK);
    // The device is moved when it already hangs in the scene, so the next pick has to see a change
    // made after insertion.
    SetVec3(device, u"translation", p);

    // Seen at its pixel: the site, the model and its shape, then the board behind it.
    const float top[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z + 0.03)};
    // The device box is 0.06 high, so its top lies 0.03 above the picked point, at z = 0.15.
    LONG x = 0, y = 0;
    ASSERT_TRUE(VrmlTestProjectPoint(engine, top, &x, &y));
    // The top is nearer to the eye than the board, so its pixel moves slightly outwards: the depth
    // falls from 4.08 to 4.05, and 100 pixels from the centre become about 100.7. One pixel of
    // tolerance covers this.
    EXPECT_NEAR(x, 300, 1);
    EXPECT_NEAR(y, 220, 1);
    ASSERT_EQ(engine->Pick(x, y, hits.ReleaseAndGetAddressOf()), S_OK);
    // Nodes with a name are listed by it, the others by their type in brackets. A PROTO instance
    // stands for its body: the Transform inside the site or the Part does not appear, while the
    // board's own inner Transform does.
    EXPECT_EQ(VrmlTestHitNames(hits),
              (std::vector<std::string>{"Node1", "(Part)", "(Shape)", "board", "(Transform)", "(Shape)"}));
    EXPECT_TRUE(IsSameObject(HitAt(hits, 0), site));
    EXPECT_TRUE(IsSameObject(HitAt(hits, 1), device));
    // Emptied before the variant is filled again, so the point of the first pick cannot be taken
    // for the new one.
    pickPoint.Clear();
    ASSERT_EQ(engine->GetPickPoint(&pickPoint), S_OK);
    EXPECT_NEAR(ToVec3(pickPoint).z, p.z + 0.03, 1e-6);

    // Its terminal is found below it, after the device root.
    const float pin[3] = {static_cast<float>(p.x + 0.03), static_cast<float>(p.y), static_cast<float>(p.z + 0.04)};
    // The terminal sits at (0.03, 0, 0.03) in the device and its sphere has radius 0.01, so the
    // point aimed at is its top, 0.04 above the device's origin.
    ASSERT_TRUE(VrmlTestProjectPoint(engine, pin, &x, &y));
    ASSERT_EQ(engine->Pick(x, y, hits.ReleaseAndGetAddressOf()), S_OK);
    auto names = VrmlTestHitNames(hits);
    // The names and items read below need these entries, so a shorter list has to stop the test
    // here.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "Node1");
    EXPECT_TRUE(IsSameObject(HitAt(hits, 1), device));
    ComBstr terminal;
    // The path runs from the outside in: the site, the device, then the Part nested in it, whose
    // _object_name_ tells which terminal was hit.
    ASSERT_EQ(FieldOf<IVrmlSFString>(HitAt(hits, 2), u"_object_name_")->Get(terminal.GetAddress()), S_OK);
    EXPECT_EQ(terminal.Str(), u"R_1");
}

TEST(VrmlPickTest, RayThroughTwoWeldsListsBothNearestFirst) {
    // Each weld form is a sphere shifted along z from its site. Weld A reaches 0.12000047 + 0.02 +
    // 0.02 = 0.16000047 and weld B reaches -0.080000184 - 0.02 - 0.015 = -0.115000184, so each
    // sticks out of one face of the board.
    auto engine = LoadEngine(R"(
DEF board Transform { translation 0 0 0.02 children [ Shape { geometry Box { size 4 3 0.2 } } ] }
DEF siteA _object_site_ { translation 0.5 0.5 0.12000047 children [ DEF weldA WeldPoint { whichChoice 0 } ] }
DEF siteB _object_site_ { translation 0.5 0.5 -0.080000184 children [ DEF weldB WeldPoint { whichChoice 1 } ] }
)");
    struct {
        CVec3 from, direction;
        std::vector<std::string> names;
        double z;
    } cases[] = {
        {{0.5, 0.5, 5}, {0, 0, -1}, {"siteA", "weldA", "board", "(Shape)", "siteB", "weldB"}, 0.16000047},
        {{0.5, 0.5, -5}, {0, 0, 2}, {"siteB", "weldB", "board", "(Shape)", "siteA", "weldA"}, -0.115000184},
        // Beside the welds only the board is met.
        {{1.5, 0.5, 5}, {0, 0, -1}, {"board", "(Shape)"}, 0.12},
    };
    // Both ends of the same line are tried, and the order of the names must turn round with the
    // ray while each path still runs from the outside in. The second ray has a direction of length
    // 2, which must not change the hit point.
    for (const auto& c : cases) {
        ComVariant hit;
        ASSERT_EQ(engine->RayPick(Floats({float(c.from.x), float(c.from.y), float(c.from.z)}),
                                  Floats({float(c.direction.x), float(c.direction.y), float(c.direction.z)}), &hit),
                  S_OK);
        EXPECT_NEAR(ToVec3(hit).z, c.z, 1e-6);
        ComPtr<IVrmlNodeArray> nodes;
        // Returns the nodes met by the last RayPick, so it has to follow that call directly.
        ASSERT_EQ(engine->GetRayPickNodes(nodes.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(VrmlTestHitNames(nodes), c.names);
    }

    // The back form shown at the front site moves the nearest hit down to it.
    ASSERT_EQ(FieldOf<IVrmlSFInt32>(VrmlTestNamed(engine, u"weldA"), u"whichChoice")->Set(1), S_OK);
    ComVariant hit;
    ASSERT_EQ(engine->RayPick(Floats({0.5f, 0.5f, 5}), Floats({0, 0, -1}), &hit), S_OK);
    EXPECT_NEAR(ToVec3(hit).z, 0.12, 1e-6);  // the board; weld A's back form lies inside it
}

TEST(VrmlPickTest, WireWrittenPointByPointIsPickedAlongItsTrack) {
    std::ifstream in(std::string(WB_TEST_DATA) + "/vrml/wireline.wrl", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    // An empty scene still loads the PROTOs, so nothing but the wire can be hit in this test.
    auto engine = LoadEngine("");
    // Adds the PROTO of the file to the engine's table, from which it is then found and instanced
    // by name.
    ASSERT_EQ(engine->CreateProtoFromString(ComBstr(Utf8ToU16(text.str()))), S_OK);
    ComPtr<IVrmlProtoTable> protos;
    ASSERT_EQ(engine->GetProtoTable(protos.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlProto> wireProto;
    ASSERT_EQ(protos->Find(ComVariant(u"WireLine"), wireProto.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlNode> wire;
    ASSERT_EQ(wireProto->CreateInstance(wire.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(wire->SetName(ComBstr(u"Line0$%")), S_OK);
    ComPtr<IVrmlNodeCollection> roots;
    ASSERT_EQ(engine->GetRootNodes(roots.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(roots->Add(wire, ComVariant::Error(0)), S_OK);

    // A track bent at a right angle on the front level, a tube of radius 0.01.
    auto spine = FieldOf<IVrmlMFVec3f>(wire, u"spine");
    auto scale = FieldOf<IVrmlMFVec2f>(wire, u"scale");
    const float track[3][3] = {{-0.5f, 0, 0.12f}, {0, 0, 0.12f}, {0, 0.5f, 0.12f}};
    // Spine and scale grow one entry at a time, so between the two calls they may differ in
    // length. The wire is already among the root nodes, so the engine has to bear that state.
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_EQ(spine->Set1Value(i, Floats({track[i][0], track[i][1], track[i][2]})), S_OK);
        ASSERT_EQ(scale->Set1Value(i, Floats({0.1f, 0.1f})), S_OK);
    }
    // The first two points lie on the two legs of the track. The third is 0.05 beside the first
    // leg, five times the radius, and the fourth is far from both, so these must miss.
    struct {
        float x, y;
        bool bHit;
    } cases[] = {{-0.25f, 0, true}, {0, 0.25f, true}, {-0.25f, 0.05f, false}, {0.25f, 0.25f, false}};
    for (const auto& c : cases) {
        ComVariant hit;
        HRESULT hr = engine->RayPick(Floats({c.x, c.y, 5}), Floats({0, 0, -1}), &hit);
        // A miss is a failure code and not S_OK with an empty list, so the hit point and the nodes
        // are not read in that case.
        ASSERT_EQ(hr, c.bHit ? S_OK : VRML_E_NOHIT) << c.x << " " << c.y;
        if (!c.bHit) continue;
        // The track runs at z = 0.12 and the tube adds its radius of 0.01.
        EXPECT_NEAR(ToVec3(hit).z, 0.13, 1e-5);
        ComPtr<IVrmlNodeArray> nodes;
        ASSERT_EQ(engine->GetRayPickNodes(nodes.ReleaseAndGetAddressOf()), S_OK);
        // The wire is a single PROTO instance at the root, so its name is the whole list; nothing
        // from inside the PROTO is shown.
        EXPECT_EQ(VrmlTestHitNames(nodes), std::vector<std::string>{"Line0$%"});
    }
}

TEST(VrmlPickTest, SharedShapeIsListedOnce) {
    // The ray goes down through the ball at z = 1 and again at z = -1. Both are one node reached
    // by two paths, so it is named with the first hit, and the second adds just the parent that is
    // not yet in the list.
    auto engine = LoadEngine(R"(
DEF upper Transform { translation 0 0 1 children [ DEF ball Shape { geometry Sphere { radius 0.1 } } ] }
DEF lower Transform { translation 0 0 -1 children [ USE ball ] }
)");
    ComVariant hit;
    ASSERT_EQ(engine->RayPick(Floats({0, 0, 5}), Floats({0, 0, -1}), &hit), S_OK);
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(engine->GetRayPickNodes(nodes.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(VrmlTestHitNames(nodes), (std::vector<std::string>{"upper", "ball", "lower"}));
}

TEST(VrmlPickTest, MissesFailThePickPointAndTheRayPick) {
    auto engine = LoadEngine("DEF board Transform { children [ Shape { geometry Box { size 1 1 0.2 } } ] }");
    HomeViewAndPlaceBoard(engine, VrmlTestNamed(engine, u"board"));
    ComVariant p;
    // The engine has no pick point until a pick has hit something, and asking for one is then an
    // error.
    EXPECT_EQ(engine->GetPickPoint(&p), E_FAIL);  // no pick yet

    ComPtr<IVrmlNodeArray> hits;
    ASSERT_EQ(engine->Pick(400, 300, hits.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(engine->GetPickPoint(&p), S_OK);
    // Off the board: an empty list, and no pick point any more.
    ASSERT_EQ(engine->Pick(2, 2, hits.ReleaseAndGetAddressOf()), S_OK);
    LONG n = -1;
    ASSERT_EQ(hits->Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    // Emptied so that VT_EMPTY after the failed call shows that it wrote no old point.
    p.Clear();
    EXPECT_EQ(engine->GetPickPoint(&p), E_FAIL);
    EXPECT_EQ(p.vt, VT_EMPTY);

    ComVariant hit;
    // The ray starts above the board and points away from it. The error code is written out as a
    // number, so a change to the named constant would be noticed here.
    EXPECT_EQ(engine->RayPick(Floats({0, 0, 5}), Floats({0, 0, 1}), &hit), MakeHr(0x80041006u));
    EXPECT_EQ(hit.vt, VT_EMPTY);
    ComPtr<IVrmlNodeArray> nodes;
    // After a miss the list can still be asked for and is empty; nodes of an earlier ray must not
    // remain in it.
    ASSERT_EQ(engine->GetRayPickNodes(nodes.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(nodes->Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    // Without a hit point to fill, and with values that are no ray.
    EXPECT_EQ(engine->RayPick(Floats({0, 0, 5}), Floats({0, 0, -1}), nullptr), S_OK);
    // A direction of length zero and a number where a vector belongs are both refused as bad
    // arguments, which keeps them apart from a ray that simply misses.
    EXPECT_EQ(engine->RayPick(Floats({0, 0, 5}), Floats({0, 0, 0}), &hit), E_INVALIDARG);
    EXPECT_EQ(engine->RayPick(ComVariant(3), Floats({0, 0, -1}), &hit), E_INVALIDARG);
}

// While drawing is suspended the sensors keep their last place; they catch up, once, when it
// resumes.
TEST(VrmlPickTest, TransformSensorsCatchUpWhenDrawingResumes) {
    auto engine = LoadEngine(R"(
DEF dev Transform { translation 1 0 0 children [ DEF sensor TransformSensor { } ] }
)");
    auto dev = VrmlTestNamed(engine, u"dev");
    auto sensor = VrmlTestNamed(engine, u"sensor");
    // The sensor already has its place after loading, before anything has moved.
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {1, 0, 0}, 1e-6);
    ASSERT_EQ(engine->SetRedraw(0), S_OK);
    // Two moves are made while drawing is off. The sensor must still show 1 and then go straight
    // to 3, the last place, when drawing is switched on again.
    SetVec3(dev, u"translation", {2, 0, 0});
    SetVec3(dev, u"translation", {3, 0, 0});
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {1, 0, 0}, 1e-6);
    ASSERT_EQ(engine->SetRedraw(1), S_OK);
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {3, 0, 0}, 1e-6);
    // Once drawing is back on, a move is followed at once without another call.
    SetVec3(dev, u"translation", {4, 0, 0});
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {4, 0, 0}, 1e-6);
}

TEST(VrmlPickTest, TransformSensorReportsItsParentsWorldPosition) {
    auto engine = LoadEngine(R"(
DEF dev Part { translation 1 2 0.12 rotation 0 0 1 -1.57 children [
  DEF term Part { _object_name_ "R_1" translation 0.5 0 0 }
] }
DEF plain Transform { translation 0 0 1 rotation 1 0 0 1.5708 children [
  Transform { translation 0 1 0 scale 2 2 2 children [ DEF inner TransformSensor { } ] }
] }
)");
    // A terminal sensor appended below the terminal, as the assembly does.
    ComPtr<IVrmlNode> sensor;
    // The new node belongs to no parent and takes its place from the terminal only after it has
    // been added to the terminal's children.
    ASSERT_EQ(engine->CreateNode(ComBstr(u"TransformSensor"), ComBstr(u"NodeTrans"), sensor.ReleaseAndGetAddressOf()),
              S_OK);
    auto term = VrmlTestNamed(engine, u"term");
    ASSERT_EQ(FieldOf<IVrmlMFNode>(term, u"children")->Add(sensor, ComVariant::Error(0)), S_OK);
    ASSERT_EQ(FieldOf<IVrmlSFBool>(sensor, u"enabled")->Set(TRUE), S_OK);

    // The terminal's offset (0.5, 0, 0) is turned by -1.57 about z and then moved by (1, 2, 0.12),
    // which gives about (1.0004, 1.5, 0.12). The angle is a float as in the scene, so the expected
    // numbers use the same rounded value.
    const double c = std::cos(-1.57f), s = std::sin(-1.57f);
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {1 + 0.5 * c, 2 + 0.5 * s, 0.12}, 1e-5);
    // A sensor in a plain Transform: rotated a quarter about x, the child's y becomes z.
    ExpectNear(ReadVec3(VrmlTestNamed(engine, u"inner"), u"translation_changed"), {0, 0, 2}, 1e-5);

    // Each change above it is followed.
    auto dev = VrmlTestNamed(engine, u"dev");
    // Moving the outer Part has to reach a sensor two levels below it, through the bodies of both
    // PROTO instances.
    SetVec3(dev, u"translation", {2, 2, 0.12f});
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {2 + 0.5 * c, 2 + 0.5 * s, 0.12}, 1e-5);
    ASSERT_EQ(FieldOf<IVrmlSFRotation>(dev, u"rotation")->Set(Floats({0, 0, 1, -3.14f})), S_OK);
    // Almost half a turn puts the terminal on the other side of the device: x is about 2 - 0.5 =
    // 1.5, and y stays close to 2.
    const double c2 = std::cos(-3.14f), s2 = std::sin(-3.14f);
    ExpectNear(ReadVec3(sensor, u"translation_changed"), {2 + 0.5 * c2, 2 + 0.5 * s2, 0.12}, 1e-5);

    // Advised, the change arrives as an event.
    ComPtr<CRecordingCallback> cb = MakeCom<CRecordingCallback>();
    ComVariant id(7);
    ASSERT_EQ(FieldOf<IVrmlField>(sensor, u"translation_changed")->Advise(cb, id), S_OK);
    // One change above the sensor must give exactly one event, no matter how many nodes lie
    // between them.
    SetVec3(dev, u"translation", {3, 2, 0.12f});
    ASSERT_EQ(cb->vecEvents.size(), 1u);
    EXPECT_EQ(cb->vecEvents[0].nId, 7);
    ComPtr<IVrmlSFVec3f> value;
    // The event carries an object and not a bare number. It is asked for the vector interface, and
    // its x is about 3 - 0.5 = 2.5.
    ASSERT_EQ(QueryInterfaceAs(cb->vecEvents[0].pValue.Get(), value.ReleaseAndGetAddressOf()), S_OK);
    FLOAT x = 0;
    ASSERT_EQ(value->GetX(&x), S_OK);
    EXPECT_NEAR(x, 3 + 0.5 * c2, 1e-5);
    ASSERT_EQ(FieldOf<IVrmlField>(sensor, u"translation_changed")->Unadvise(cb), S_OK);

    // A sensor outside the scene keeps its value.
    ComPtr<IVrmlNode> loose;
    // This node is made but added to nothing, so no parent moves it. The tolerance of 0 demands
    // exact zeros.
    ASSERT_EQ(engine->CreateNode(ComBstr(u"TransformSensor"), ComBstr(u""), loose.ReleaseAndGetAddressOf()), S_OK);
    ExpectNear(ReadVec3(loose, u"translation_changed"), {0, 0, 0}, 0);
}

TEST(VrmlPickTest, ClickFiresTheTouchSensorWithAPickInfo) {
    // The TouchSensor has no shape of its own; it answers for the geometry beside it in the same
    // Group. IS joins its hitPoint_changed to red_box, so listening at the probe is enough to hear
    // the sensor. The box is 0.2 high around z = 0.3, so its top is at 0.4.
    auto engine = LoadEngine(R"(
PROTO Probe [ eventOut SFVec3f red_box ] {
  Group { children [
    TouchSensor { hitPoint_changed IS red_box }
    Transform { translation 0 0 0.3 children [ Shape { geometry Box { size 0.2 0.2 0.2 } } ] }
  ] }
}
DEF meter Transform { translation -1 0 0 children [ DEF probe Probe { } ] }
DEF board Transform { children [ Shape { geometry Box { size 4 3 0.2 } } ] }
)");
    // Set before any point is projected, because the pixels used below depend on the size of the
    // view.
    VrmlTestSetViewport(engine, 640, 480);
    auto probe = VrmlTestNamed(engine, u"probe");
    ComPtr<CRecordingCallback> cb = MakeCom<CRecordingCallback>();
    ASSERT_EQ(FieldOf<IVrmlField>(probe, u"red_box")->Advise(cb, ComVariant(6)), S_OK);

    // On the board, beside the probe: no sensor there.
    const float beside[3] = {1, 0, 0.1f};
    LONG x = 0, y = 0;
    ASSERT_TRUE(VrmlTestProjectPoint(engine, beside, &x, &y));
    // S_FALSE means the click found no sensor. The pixel lies on the board, which is outside the
    // probe's Group, so a hit on geometry alone must not raise an event.
    EXPECT_EQ(VrmlTestClickAt(engine, x, y), S_FALSE);
    EXPECT_TRUE(cb->vecEvents.empty());

    const float top[3] = {-1, 0, 0.4f};
    ASSERT_TRUE(VrmlTestProjectPoint(engine, top, &x, &y));
    ASSERT_EQ(VrmlTestClickAt(engine, x, y), S_OK);
    // One click may raise more than one event, so the list must merely not be empty, and the last
    // entry is the one examined.
    ASSERT_FALSE(cb->vecEvents.empty());
    EXPECT_EQ(cb->vecEvents.back().nId, 6);
    // What the instruments ask of the value: a vector that also answers the pick.
    ComPtr<IVrmlSFVec3f> vec;
    ASSERT_EQ(QueryInterfaceAs(cb->vecEvents.back().pValue.Get(), vec.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlPickInfo> pick;
    // Asked of the vector itself and not of the event's value, so the object has to answer for
    // both interfaces.
    ASSERT_EQ(QueryInterfaceAs(vec.Get(), pick.ReleaseAndGetAddressOf()), S_OK);
    ComVariant world, local;
    ASSERT_EQ(pick->GetHitPoint(&world), S_OK);
    // The point was rounded to a whole pixel on its way to the click, hence the wide tolerance of
    // 0.01.
    ExpectNear(ToVec3(world), {-1, 0, 0.4}, 0.01);
    // The vector holds the hit in the sensor's own system: the -1 in x comes from the meter's
    // translation and is taken out again, so x is 0 here.
    ASSERT_EQ(vec->Get(&local), S_OK);
    ExpectNear(ToVec3(local), {0, 0, 0.4}, 0.01);  // in the sensor's own system

    // The probe's ray from the eye through its point meets the probe first.
    ComVariant vp;
    ASSERT_EQ(engine->GetViewpoint(&vp), S_OK);
    ComPtr<IVrmlViewpoint> viewpoint;
    ASSERT_EQ(engine->GetViewpointObject(vp, viewpoint.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(viewpoint->Attach(vp), S_OK);
    ComVariant eye;
    ASSERT_EQ(viewpoint->GetPosition(&eye), S_OK);
    // The direction is the plain difference between the hit and the eye, not brought to length 1.
    // It also has to hit the probe again when the world point is slightly off through pixel
    // rounding.
    const CVec3 e = ToVec3(eye), p = ToVec3(world), d = p - e;
    ComVariant hit;
    ASSERT_EQ(engine->RayPick(eye, Floats({float(d.x), float(d.y), float(d.z)}), &hit), S_OK);
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(engine->GetRayPickNodes(nodes.ReleaseAndGetAddressOf()), S_OK);
    auto names = VrmlTestHitNames(nodes);
    // Both names are read by index below, so a shorter list has to stop the test here.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "meter");
    EXPECT_EQ(names[1], "probe");
    ASSERT_EQ(FieldOf<IVrmlField>(probe, u"red_box")->Unadvise(cb), S_OK);
}

TEST(VrmlPickTest, DraggingAPlaneSensorMovesTheDevice) {
    auto engine = LoadEngine(kBoard);
    HomeViewAndPlaceBoard(engine, VrmlTestNamed(engine, u"board"));
    // A device placed at p with its drag sensor routed to its translation.
    ComPtr<IVrmlNodeArray> made;
    ASSERT_EQ(engine->CreateVrmlFromString(ComBstr(u"DEF site _object_site_ { children [ DEF dev Part { "
                                                   u"translation 0.2 0.1 0.12 children [ Shape { geometry Box "
                                                   u"{ size 0.1 0.1 0.06 } } ] } ] }"),
                                           made.ReleaseAndGetAddressOf()),
              S_OK);
    auto site = HitAt(made, 0);
    ComPtr<IVrmlNodeCollection> roots;
    ASSERT_EQ(engine->GetRootNodes(roots.ReleaseAndGetAddressOf()), S_OK);
    // The device and its site can be picked and dragged only after the site has joined the root
    // nodes.
    ASSERT_EQ(roots->Add(site, ComVariant::Error(0)), S_OK);
    auto dev = VrmlTestNamed(engine, u"dev");
    ComPtr<IVrmlNode> ps;
    ASSERT_EQ(engine->CreateNode(ComBstr(u"PlaneSensor"), ComBstr(u"ps"), ps.ReleaseAndGetAddressOf()), S_OK);
    // The offset is the sensor's starting value and is set to the device's own translation.
    // Without it the first drag would make the device jump, because the sensor sends the offset
    // plus the distance dragged.
    SetVec3(ps, u"offset", {0.2f, 0.1f, 0.12f});
    // The sensor goes beside the device under the same site, so pressing on the device's geometry
    // reaches it.
    ASSERT_EQ(FieldOf<IVrmlMFNode>(site, u"children")->Add(ps, ComVariant::Error(1)), S_OK);
    // From here on each translation the sensor sends is written to the device, so the checks below
    // read the device and not the sensor.
    ASSERT_EQ(engine->AddRoute(ps, ComBstr(u"translation_changed"), dev, ComBstr(u"translation")), S_OK);

    // By world points: the device follows over the sensor's plane.
    const float from[3] = {0.2f, 0.1f, 0.12f}, to[3] = {-0.5f, 0.3f, 0.5f};
    // The drag covers -0.7 in x and 0.2 in y. Added to the offset this gives (-0.5, 0.3), and z
    // stays at 0.12 although the target lies at 0.5, because a PlaneSensor moves in its own xy
    // plane.
    ASSERT_EQ(VrmlTestDragPlaneSensor(engine, ps, from, to), S_OK);
    ExpectNear(ReadVec3(dev, u"translation"), {-0.5, 0.3, 0.12}, 1e-6);

    // By pixels: pressed on the device, released over another point of the board.
    const float grab[3] = {-0.5f, 0.3f, 0.15f}, target[3] = {0.4f, -0.2f, 0.15f};
    LONG x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(VrmlTestProjectPoint(engine, grab, &x0, &y0));
    ASSERT_TRUE(VrmlTestProjectPoint(engine, target, &x1, &y1));
    ASSERT_EQ(VrmlTestDragAt(engine, x0, y0, x1, y1), S_OK);
    // This holds just when the second drag goes on from the end of the first: -0.5 + 0.9 = 0.4.
    // Counted from the first offset of 0.2 it would be 1.1. The tolerance of 0.01 allows for whole
    // pixels.
    ExpectNear(ReadVec3(dev, u"translation"), {0.4, -0.2, 0.12}, 0.01);
    // Pressed on the bare board: no sensor moves.
    EXPECT_EQ(VrmlTestDragAt(engine, 10, 300, 20, 300), S_FALSE);
}

}  // namespace
