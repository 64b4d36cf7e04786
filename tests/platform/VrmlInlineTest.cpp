// Inline and EXTERNPROTO: urls read relative to the including file, plain or gzip, each in
// order until one loads; the self-inclusion guard; an EXTERNPROTO that finds nothing.
#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlNodeModel.h"
#include "tests/support/TempFolder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A box of the given size, at the origin of its file.
std::string BoxFile(const std::string& size) {
    // Both the DEF name and the header matter to the tests. They look for the name inner where it
    // should and should not be seen, and the header starts with #, so it reads as a plain comment
    // when this text is appended to another.
    return "#VRML V2.0 utf8\nDEF inner Shape { geometry Box { size " + size + " } }\n";
}

// This hands on a reference, not a copy, so the list is good only while something else keeps the
// node alive.
const std::vector<ComPtr<CVrmlNode>>& InlineChildren(IVrmlNode* node) { return VrmlNodeOf(node)->InlineChildren(); }

TEST(VrmlInlineTest, UrlsAreReadRelativeToTheIncludingFileInOrderPlainOrGzip) {
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    // There is a box.wrl under parts/ but none beside main.wrl, so the nested Inline loads only if
    // its url is resolved against outer.wrl. The zipped text has no header line, and it must load
    // without one.
    VrmlTestWriteFiles(dir.Dir(), {
                                      {"main.wrl",
                                       "#VRML V2.0 utf8\n"
                                       "DEF plain Inline { url [ \"missing.wrl\" \"parts/box.wrl\" ] }\n"
                                       "DEF zipped Inline { url \"parts/ball.wrl.gz\" }\n"
                                       "DEF nested Inline { url \"parts/outer.wrl\" }\n"},
                                      {"parts/box.wrl", BoxFile("2 4 6")},
                                      {"parts/ball.wrl.gz", VrmlTestGzip("Shape { geometry Sphere { radius 3 } }")},
                                      // Relative to parts/, where this file is.
                                      {"parts/outer.wrl",
                                       "Transform { translation 10 0 0 children Inline { url "
                                       "\"box.wrl\" } }"},
                                  });
    // The recorder is in place before anything is loaded, so that warnings raised during the load
    // are caught.
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("main.wrl"), nodes), S_OK);
    const struct {
        const char16_t* szName;
        // The sphere of radius 3 measures 6 each way. The nested box keeps its size and takes its
        // centre from the Transform in outer.wrl.
        std::vector<float> bounds;  // centre, size
    } cases[] = {
        {u"plain", {0, 0, 0, 2, 4, 6}},
        {u"zipped", {0, 0, 0, 6, 6, 6}},
        {u"nested", {10, 0, 0, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.szName));
        ComPtr<IVrmlNode> node = VrmlTestNamed(engine, c.szName);
        // Each of these files has one root node. For the first Inline this also shows that the
        // search ended with the url that loaded.
        ASSERT_EQ(InlineChildren(node).size(), 1u);
        EXPECT_EQ(VrmlTestBounds(node), c.bounds);
    }
    // The files' DEF names stay their own, as in a browser.
    ComPtr<IVrmlNodeCollection> named;
    engine->GetNamedNodes(named.ReleaseAndGetAddressOf());
    ComPtr<IVrmlNode> none;
    // The node named inner was loaded with the boxes, yet the engine's list of names does not give
    // it out.
    EXPECT_EQ(named->Item(ComVariant(u"inner"), none.ReleaseAndGetAddressOf()), E_FAIL);
    // A url that does not load is passed over quietly when a later one does.
    EXPECT_THAT(U16ToUtf8(ui->DebugText()), Not(HasSubstr("missing.wrl")));
}

TEST(VrmlInlineTest, InlinedNodesArePickedAndListedBelowTheInline) {
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    VrmlTestWriteFiles(dir.Dir(), {{"main.wrl",
                                    "DEF place Transform { translation 0 0 -5 children DEF part "
                                    "Inline { url \"box.wrl\" } }"},
                                   {"box.wrl", BoxFile("2 2 2")}});
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("main.wrl"), nodes), S_OK);
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    // An error variant with code 0 is the position passed to Add, here as in the writer test
    // below. The loaded nodes go under the root before the pick is made.
    ComVariant append = ComVariant::Error(0);
    append.scode = 0;
    ASSERT_EQ(root->Add(nodes, append), S_OK);
    ComVariant hit;
    ASSERT_EQ(engine->RayPick(VrmlTestVector({0, 0, 0}), VrmlTestVector({0, 0, -1}), &hit), S_OK);
    // The Transform puts the box of size 2 at z = -5, so its near face is at -5 + 1 = -4.
    EXPECT_EQ(VrmlTestFloats(hit), (std::vector<float>{0, 0, -4}));
    ComPtr<IVrmlNodeArray> hits;
    ASSERT_EQ(engine->GetRayPickNodes(hits.ReleaseAndGetAddressOf()), S_OK);
    // The path runs from the outside in and crosses the file border: place and part come from
    // main.wrl, inner from box.wrl. A name that the engine does not list is still found on the
    // picked node itself.
    EXPECT_EQ(VrmlTestHitNames(hits), (std::vector<std::string>{"place", "part", "inner"}));
}

TEST(VrmlInlineTest, AFileThatIncludesItselfIsReadOnce) {
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    // Two kinds of ring: a file that names itself, and two files that name each other. The way
    // back is written ./a.wrl, so the guard has to recognise the file and not just the spelling of
    // the url.
    VrmlTestWriteFiles(dir.Dir(),
                       {
                           {"self.wrl", "DEF me Inline { url \"self.wrl\" }\n" + BoxFile("1 1 1")},
                           {"a.wrl", "DEF toB Inline { url \"b.wrl\" }"},
                           {"b.wrl", "Group { children [ Inline { url \"./a.wrl\" } Shape { geometry Box {} } ] }"},
                       });
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("self.wrl"), nodes), S_OK);
    // The load as a whole succeeded; the refused Inline is merely left without children.
    EXPECT_TRUE(InlineChildren(VrmlTestNamed(engine, u"me")).empty());
    EXPECT_THAT(U16ToUtf8(ui->DebugText()),
                HasSubstr("self.wrl: line 1: Inline not loaded (\"self.wrl\": the file includes itself)"));
    // Through another file: b's Inline of a is left empty, the rest of b loads.
    ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("a.wrl"), nodes), S_OK);
    // The reference points into the node, which the loaded array keeps alive while b is used.
    const auto& b = InlineChildren(VrmlTestNamed(engine, u"toB"));
    ASSERT_EQ(b.size(), 1u);
    // A Box without a size measures 2 each way, and the empty Inline beside it adds nothing to the
    // bounds.
    EXPECT_EQ(VrmlTestBounds(b[0].Get()), (std::vector<float>{0, 0, 0, 2, 2, 2}));
    // The warning names b.wrl, the file in which the refused Inline stands, not the file that was
    // loaded first.
    EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("b.wrl: line 1: Inline not loaded"));
}

TEST(VrmlInlineTest, UrlsThatAreNotReadLeaveTheInlineEmptyWithAWarning) {
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    VrmlTestWriteFiles(dir.Dir(), {{"broken.wrl", "Group {"}, {"box.wrl", BoxFile("1 1 1")}});
    // The first three are refused for their form, with one message for an absolute path, a web
    // address and a drive path. The other two get as far as a file name: one is not there, the
    // other does not parse. The drive path is escaped twice, for C++ and for the VRML string,
    // which leaves single backslashes.
    const struct {
        const char* szUrl;
        const char* szWhy;
    } cases[] = {
        {"/etc/hostname", "only files relative to the including file are read"},
        {"http://example.com/box.wrl", "only files relative to the including file are read"},
        {"C:\\\\models\\\\box.wrl", "only files relative to the including file are read"},
        {"nothing.wrl", "no such file"},
        {"broken.wrl", "line 1: expected a field name or '}'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szUrl);
        VrmlTestWriteFiles(dir.Dir(),
                           {{"main.wrl", "Group {}\nDEF in Inline { url \"" + std::string(c.szUrl) + "\" }"}});
        // A recorder for each case, so that a warning from an earlier one cannot satisfy the
        // checks below.
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        ComPtr<IVrmlNodeArray> nodes;
        // An Inline that fails to load does not fail the file around it.
        ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("main.wrl"), nodes), S_OK);
        EXPECT_TRUE(InlineChildren(VrmlTestNamed(engine, u"in")).empty());
        EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("main.wrl: line 2: Inline not loaded"));
        EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr(c.szWhy));
    }
    // A text of no file reads no url.
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    // box.wrl does exist in the folder, but text parsed directly has no place of its own for the
    // url to be relative to.
    ASSERT_EQ(VrmlTestParse(engine, "Inline { url \"box.wrl\" }", nodes), S_OK);
    EXPECT_TRUE(InlineChildren(VrmlTestItem(nodes, 0)).empty());
    EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("the text comes from no file"));
}

TEST(VrmlInlineTest, NestingIsBoundAcrossInlinedFiles) {
    // Each file nests 60 Groups (120 levels with their lists) around a box of its own and an
    // Inline of the next: the third file goes past the bound of 256.
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    // Builds one file: the opening parts of 60 Groups, the box and the Inline at the innermost
    // level, then as many closing parts.
    auto nest = [](const std::string& size, const std::string& next) {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "Group { children [ ";
        s += "Shape { geometry Box { size " + size + " } } Inline { url \"" + next + "\" }";
        for (int i = 0; i < 60; ++i) s += " ] }";
        return s;
    };
    VrmlTestWriteFiles(
        dir.Dir(),
        {{"1.wrl", nest("1 1 1", "2.wrl")}, {"2.wrl", nest("2 2 2", "3.wrl")}, {"3.wrl", nest("4 4 4", "none.wrl")}});
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("1.wrl"), nodes), S_OK);
    // The depth is carried on into each inlined file: 120 after the first, 240 after the second
    // and past 256 within the third, though none goes beyond 120 alone. The error belongs to 3.wrl
    // but is reported at the Inline in 2.wrl that asked for it.
    EXPECT_THAT(U16ToUtf8(ui->DebugText()),
                HasSubstr("2.wrl: line 1: Inline not loaded (\"3.wrl\": line 1: nesting too deep)"));
    // The second file's box is there, the third's is not.
    EXPECT_EQ(VrmlTestBounds(VrmlTestItem(nodes, 0)), (std::vector<float>{0, 0, 0, 2, 2, 2}));
}

// ---------------------------------------------------------------------------------------------

constexpr const char* kLamp =
    "#VRML V2.0 utf8\n"
    "PROTO Lamp [ exposedField SFColor color 1 1 0 exposedField SFFloat radius 0.5 ] {\n"
    "  Shape { appearance Appearance { material Material { diffuseColor IS color } }\n"
    "          geometry Sphere { radius IS radius } }\n"
    "}\n"
    "PROTO Other [ ] { Group {} }\n";

float FloatField(IVrmlNode* node, const char16_t* name) {
    // Starts at -1, a value that no test here expects. EXPECT lets the test go on after a failed
    // read, and the result then cannot pass for a real radius.
    FLOAT f = -1;
    EXPECT_EQ(VrmlTestTyped<IVrmlSFFloat>(node, name)->Get(&f), S_OK);
    return f;
}

TEST(VrmlInlineTest, ExternProtoUrlsFindTheirPrototypeInALocalFile) {
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    VrmlTestWriteFiles(dir.Dir(), {{"lib/lamps.wrl", kLamp}});
    // The first case falls through a missing file to the next url. The second gives the prototype
    // a local name other than the one after the #. The third declares no fields, yet its instance
    // sets radius, so the usable fields must come from the PROTO that was found and not from the
    // declaration.
    const struct {
        const char* szDeclaration;
        const char16_t* szType;
    } cases[] = {
        {"EXTERNPROTO Lamp [ exposedField SFFloat radius ] [ \"none.wrl#Lamp\" \"lib/lamps.wrl#Lamp\" ]", u"Lamp"},
        {"EXTERNPROTO Light [ exposedField SFFloat radius exposedField SFColor color ] \"lib/lamps.wrl#Lamp\"",
         u"Light"},
        {"EXTERNPROTO First [ ] \"lib/lamps.wrl\"", u"First"},  // no name: the file's first PROTO
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szDeclaration);
        const std::string type = U16ToUtf8(c.szType);
        // L sets the radius and M leaves it out, so one load shows both a value given and a
        // default taken over.
        VrmlTestWriteFiles(dir.Dir(), {{"main.wrl", std::string(c.szDeclaration) + "\nDEF L " + type +
                                                        " { radius 2 }\nDEF M " + type + " { }"}});
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        ComPtr<IVrmlNodeArray> nodes;
        ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("main.wrl"), nodes), S_OK);
        ComPtr<IVrmlNode> lamp = VrmlTestNamed(engine, u"L");
        // The instance goes by the name in the EXTERNPROTO, even where the file calls the
        // prototype Lamp.
        EXPECT_EQ(VrmlTestTypeName(lamp), c.szType);
        EXPECT_EQ(FloatField(lamp, u"radius"), 2.0f);
        // The radius of 2 has to pass through IS into the Sphere inside the prototype to make
        // bounds of 4.
        EXPECT_EQ(VrmlTestBounds(lamp), (std::vector<float>{0, 0, 0, 4, 4, 4}));
        EXPECT_EQ(FloatField(VrmlTestNamed(engine, u"M"), u"radius"), 0.5f);  // the PROTO's default
        // Nothing is reported, not even the missing none.wrl, because a later url was good.
        EXPECT_EQ(U16ToUtf8(ui->DebugText()), "");
    }
}

TEST(VrmlInlineTest, AnExternProtoThatFindsNothingGivesInstancesWithItsFieldsOnly) {
    CTempFolder dir;
    ASSERT_TRUE(dir.Ok());
    // Each of the three urls fails for a reason of its own: no such file, no PROTO of that name,
    // and a PROTO whose interface does not cover the declared one. Lamp has the radius but not
    // set_on, and the message names that first field without a match.
    VrmlTestWriteFiles(dir.Dir(), {{"lamps.wrl", kLamp},
                                   {"main.wrl",
                                    "Group {}\n"
                                    "EXTERNPROTO Gone [ exposedField SFFloat radius eventIn SFBool set_on\n"
                                    "                   field SFFloat unknown ]\n"
                                    "  [ \"gone.wrl#Gone\" \"lamps.wrl#Gone\" \"lamps.wrl#Lamp\" ]\n"
                                    "DEF G Gone { radius 3 }\nDEF H Gone { }\n"}});
    CRecordingUiScope ui;
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestLoadUrl(engine, dir.Path("main.wrl"), nodes), S_OK);
    ComPtr<IVrmlNode> gone = VrmlTestNamed(engine, u"G");
    EXPECT_EQ(VrmlTestTypeName(gone), u"Gone");
    EXPECT_EQ(FloatField(gone, u"radius"), 3.0f);
    // An EXTERNPROTO declares no default values, so the field starts at the zero of its type.
    // Getting 0.5 here would mean that the rejected Lamp had been used after all.
    EXPECT_EQ(FloatField(VrmlTestNamed(engine, u"H"), u"radius"), 0.0f);  // the type's default
    EXPECT_TRUE(VrmlTestField(gone, u"set_on"));
    // With no prototype found there is no body to instantiate, so there is no root node and the
    // bounds are empty.
    EXPECT_EQ(VrmlNodeOf(gone)->ProtoRoot(), nullptr);
    EXPECT_EQ(VrmlTestBounds(gone), (std::vector<float>{0, 0, 0, 0, 0, 0}));
    const std::string debug = U16ToUtf8(ui->DebugText());
    EXPECT_THAT(debug, HasSubstr("main.wrl: line 2: EXTERNPROTO Gone not found"));
    EXPECT_THAT(debug, HasSubstr("\"gone.wrl#Gone\": no such file"));
    EXPECT_THAT(debug, HasSubstr("\"lamps.wrl#Gone\": no PROTO Gone there"));
    EXPECT_THAT(debug, HasSubstr("\"lamps.wrl#Lamp\": its interface has no SFBool set_on"));

    // The scene writer keeps the declaration, so the written scene reads back the same.
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    // The nodes are put under the root first, so that the written scene contains them.
    ComVariant append = ComVariant::Error(0);
    append.scode = 0;
    ASSERT_EQ(root->Add(nodes, append), S_OK);
    std::string text, again;
    ASSERT_EQ(VrmlWriteScene(engine, text), S_OK);
    EXPECT_THAT(text, HasSubstr("EXTERNPROTO Gone ["));
    auto copy = CreateVrmlEngine();
    ASSERT_EQ(VrmlTestLoadScene(copy, text), S_OK);
    ASSERT_EQ(VrmlWriteScene(copy, again), S_OK);
    // The second writing is compared with the first, not with a fixed text, so the layout may
    // change as long as nothing is lost on the way through.
    EXPECT_EQ(again, text);
}

}  // namespace
