// Reading as the common browsers read: what is read over (unknown fields and node types) or
// dropped (nodes of the wrong class) with a warning that names the line, a PROTO default that
// USEs a node of the text, and refusals that name the line of the offending token.
#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlNodeModel.h"

namespace {

using ::testing::HasSubstr;

// Unwraps item i to the engine's node class, so that tests read field values directly. The pointer
// holds no reference of its own, so the node must be kept alive by something else, here the array.
CVrmlNode* Node(IVrmlNodeArray* nodes, LONG i) { return VrmlNodeOf(VrmlTestItem(nodes, i)); }

// Each value stands between an unknown field name and a known field. If the reader stopped too
// early or too late in the value, translation would not come out as 1 2 3.
TEST(VrmlLenientTest, UnknownFieldsAreReadOverWhateverTheirValue) {
    const struct {
        const char* szValue;
    } cases[] = {
        {"1 2 3"},
        {"-.5e3, 0x1F"},
        {"[ 1 2 [ 3 ] 4 ]"},
        {"\"text { with ] delimiters\""},
        {"TRUE"},
        {"NULL"},
        {"Group { children [ Box {} ] }"},
        {"DEF X Foo { }"},
        {"USE Y"},
        {"[ Foo {} Bar { a [ 1 ] } ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szValue);
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        ComPtr<IVrmlNodeArray> nodes;
        const std::string text =
            "DEF Y Group {}\nTransform {\n  foo " + std::string(c.szValue) + "\n  translation 1 2 3\n}\n";
        ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
        EXPECT_EQ(Node(nodes, 1)->FieldValue(u"translation")->GetVec3(), (VrmlVec3{1, 2, 3}));
        // The whole debug text is compared, so unknown types inside a skipped value, such as Foo
        // and Bar, must add no warnings of their own.
        EXPECT_EQ(U16ToUtf8(ui->DebugText()), "VRML: line 3: unknown field foo in Transform, skipped\n");
    }
}

TEST(VrmlLenientTest, UnknownNodeTypesAreReadOverWhereverTheyStand) {
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    const std::string text =
        "Separator { children [ Box { } ] x 1 }\n"                                   // top level
        "DEF G Group { children [ Foo { }\n Shape { geometry DEF B Bar { } } ] }\n"  // among children, in SFNode
        "Transform { children USE B }\n";                                            // a USE of one read over
    ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
    LONG n = 0;
    nodes->Count(&n);
    // Separator leaves no empty slot at the top level, so the Group is item 0 and the Transform
    // item 1.
    ASSERT_EQ(n, 2);
    const auto& children = Node(nodes, 0)->FieldValue(u"children")->GetNodes();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->FieldValue(u"geometry")->GetNode(), nullptr);
    // B was defined on a node that was read over, so its USE gives a warning and no child. A name
    // that was never defined would refuse the whole text instead.
    EXPECT_TRUE(Node(nodes, 1)->FieldValue(u"children")->GetNodes().empty());
    EXPECT_EQ(U16ToUtf8(ui->DebugText()),
              "VRML: line 1: unknown node type Separator, skipped\n"
              "VRML: line 2: unknown node type Foo, skipped\n"
              "VRML: line 3: unknown node type Bar, skipped\n"
              "VRML: line 4: USE B names a node that was skipped\n");
}

TEST(VrmlLenientTest, NodesOfTheWrongClassAreDropped) {
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    // Paint's body is a Material, so its instances are judged as one: dropped from children but
    // accepted in material. Empty has no body node to judge by, and its instance is kept.
    const std::string text =
        "PROTO Paint [ ] { Material { diffuseColor 1 0 0 } }\n"
        "PROTO Empty [ ] { }\n"
        "Group { children [ Material { } Shape { } Box { }\n"
        "                   Paint { } Empty { } ] }\n"
        "Shape { appearance Appearance { material Paint { } } geometry Material { } }\n";
    ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
    const auto& children = Node(nodes, 0)->FieldValue(u"children")->GetNodes();
    ASSERT_EQ(children.size(), 2u);  // the Shape and the instance with no body
    EXPECT_EQ(children[0]->TypeName(), u"Shape");
    EXPECT_EQ(children[1]->TypeName(), u"Empty");
    CVrmlNode* pShape = Node(nodes, 1);
    // A single-node field whose node is dropped is left null, while a list closes up over the gap
    // as children does above.
    EXPECT_EQ(pShape->FieldValue(u"geometry")->GetNode(), nullptr);
    CVrmlNode* pAppearance = pShape->FieldValue(u"appearance")->GetNode();
    ASSERT_TRUE(pAppearance);
    EXPECT_EQ(pAppearance->FieldValue(u"material")->GetNode()->TypeName(), u"Paint");  // a PROTO of Materials
    EXPECT_EQ(U16ToUtf8(ui->DebugText()),
              "VRML: line 3: a Material node does not belong in children, dropped\n"
              "VRML: line 3: a Box node does not belong in children, dropped\n"
              "VRML: line 4: a Paint node does not belong in children, dropped\n"
              "VRML: line 5: a Material node does not belong in geometry, dropped\n");
}

TEST(VrmlLenientTest, WarningsOfOneLoadStopAfterAHundred) {
    // The counts lie on the limit, one above it and well above it, so both the last shown warning
    // and the summary line are covered.
    for (int nUnknown : {100, 101, 250}) {
        SCOPED_TRACE(nUnknown);
        std::string text = "Group {\n";
        for (int i = 0; i < nUnknown; ++i) text += "  x" + std::to_string(i) + " 1\n";
        text += "}\n";
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        ComPtr<IVrmlNodeArray> nodes;
        ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
        const size_t nShown = static_cast<size_t>(std::min(nUnknown, 100));
        // With 100 unknown fields there are 100 entries and no summary. With 101 or 250 there are
        // 101, the last one counting the 1 or 150 left out. The assertion also guards the index 99
        // read below.
        ASSERT_EQ(ui->vecDebug.size(), nShown + (nUnknown > 100 ? 1 : 0));
        EXPECT_EQ(U16ToUtf8(ui->vecDebug[99]), "VRML: line 101: unknown field x99 in Group, skipped\n");
        if (nUnknown > 100)
            EXPECT_EQ(U16ToUtf8(ui->vecDebug.back()),
                      "VRML: " + std::to_string(nUnknown - 100) + " more warnings not shown\n");
    }
}

TEST(VrmlLenientTest, APrototypeDefaultMayUseANodeOfTheText) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    const std::string text =
        "DEF Red Material { diffuseColor 1 0 0 }\n"
        "PROTO Ball [ exposedField SFNode look USE Red exposedField MFNode more [ USE Red Material { } ] ] {\n"
        "  Shape { appearance Appearance { material IS look } geometry Sphere { } }\n"
        "}\n"
        "DEF A Ball { }\nDEF B Ball { }\n";
    ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
    // The PROTO declaration yields no item in the array: Red is item 0 and the two Ball instances
    // are items 1 and 2.
    CVrmlNode* pRed = Node(nodes, 0);
    CVrmlNode* pLookA = Node(nodes, 1)->FieldValue(u"look")->GetNode();
    CVrmlNode* pLookB = Node(nodes, 2)->FieldValue(u"look")->GetNode();
    ASSERT_TRUE(pLookA && pLookB);
    // Each instance has a copy of its own, as of any node default.
    EXPECT_NE(pLookA, pRed);
    EXPECT_NE(pLookA, pLookB);
    EXPECT_EQ(pLookA->FieldValue(u"diffuseColor")->GetVec3(), (VrmlVec3{1, 0, 0}));
    // The list default mixes a USE with a node written in place, and both must reach the instance.
    EXPECT_EQ(Node(nodes, 1)->FieldValue(u"more")->GetNodes().size(), 2u);
    // IS ties the Material slot in the body to the instance's look field, so both must give the
    // very same node and not two equal copies.
    EXPECT_EQ(Node(nodes, 1)->ProtoRoot()->FieldValue(u"appearance")->GetNode()->FieldValue(u"material")->GetNode(),
              pLookA);
    // A DEF in one default is not seen outside it, and a name not DEF'd before stays unknown.
    EXPECT_EQ(VrmlTestParse(engine, "PROTO P [ field SFNode n DEF Z Group {} ] { Group {} }\nUSE Z", nodes), E_FAIL);
    EXPECT_EQ(VrmlTestParse(engine, "PROTO P [ field SFNode n USE Later ] { Group {} }\nDEF Later Group {}", nodes),
              E_FAIL);

    // Written out, the default is left empty where the declaration goes (instances carry their
    // values): the text reads back, and writes the same again.
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComPtr<IVrmlNodeArray> scene;
    // The PROTO stands inside the Collision's body, and its default uses M, which is defined in
    // the children read just before it.
    ASSERT_EQ(VrmlTestParse(engine,
                            "Collision { children Shape { appearance Appearance { material DEF M Material { } } }\n"
                            "  PROTO Q [ exposedField SFNode look USE M ] { Group { } }\n"
                            "  proxy Q { } }",
                            scene),
              S_OK);
    // The position is a VT_ERROR variant whose scode selects the place; 0 means the end.
    ComVariant append = ComVariant::Error(0);
    append.scode = 0;
    ASSERT_EQ(root->Add(scene, append), S_OK);
    std::string written, again;
    ASSERT_EQ(VrmlWriteScene(engine, written), S_OK);
    EXPECT_THAT(written, HasSubstr("PROTO Q [ exposedField SFNode look NULL ]"));
    auto copy = CreateVrmlEngine();
    // A second engine reads the text, so names and prototypes known to the first cannot help it
    // load.
    ASSERT_EQ(VrmlTestLoadScene(copy, written), S_OK);
    ASSERT_EQ(VrmlWriteScene(copy, again), S_OK);
    EXPECT_EQ(again, written);
}

TEST(VrmlLenientTest, ARefusalNamesTheLineOfTheOffendingToken) {
    const struct {
        const char* szText;
        const char* szWhy;
    } cases[] = {
        {"Transform {\n  translation 1 2 x\n  scale 1 1 1\n}", "line 2: bad number x"},
        {"Transform {\n  translation 1 2\n}", "line 3: expected a number"},
        {"Group {\n  children [\n    Shape {}\n  ]\n  5\n}", "line 5: expected a field name or '}'"},
        {"DEF\n1a Group {}", "line 2: bad DEF name"},
        {"Group {}\n\nUSE\n  nothing\n", "line 4: USE of an unknown name"},
        {"Script {\n  field SFWhat a\n}", "line 2: unknown field type SFWhat"},
        {"Script { field SFString s \"two\nlines\" field SFBool b 1 }", "line 2: expected TRUE or FALSE"},
        {"PROTO P [\n  field SFFloat f\n] { }", "line 3: expected a number"},
        {"Group {\n  addChildren\n  [ ]\n}", "line 2: an event takes no value: addChildren"},
        {"Shape {\n  geometry Box {\n    size 1 1 1\n  }\n", "line 5: expected a field name or '}'"},
        {"# comment\nGroup { children [ Foo { a [ 1 ]", "line 2: unexpected end of text in what was skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        ComPtr<IVrmlNodeArray> nodes;
        EXPECT_EQ(VrmlTestParse(engine, c.szText, nodes), E_FAIL);
        // The engine keeps the bare reason, while the debug output wraps the same words in a
        // prefix and a closing remark. Only a part of that output is matched, so other lines in it
        // do not fail the case.
        EXPECT_EQ(VrmlTestLastParseError(engine), c.szWhy);
        EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("VRML: " + std::string(c.szWhy) + "; the text is refused\n"));
    }
}

}  // namespace
