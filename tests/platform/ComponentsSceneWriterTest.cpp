/*
 * Drives the scene writer component through Open, Write and Close, and checks its result codes and
 * the file it leaves. The fixture gives each test its own engine, holding a small scene, plus a
 * writer and a temp folder. The expected text is not spelled out: it comes from VrmlWriteScene on
 * the same engine, so file and serializer must agree. Write is accepted between a successful Open
 * and the Close, and refused outside that span.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "tests/platform/ComponentsTestSupport.h"

namespace {

// SCENE uses _object_site_ by name, so this text has to reach the engine first. The IS clauses
// pass translation and children on to the inner Transform.
const char16_t* const SITE_PROTO =
    u"PROTO _object_site_ [ field SFString _object_name_ \"\" field SFNode _parent_site_ NULL\n"
    u"  exposedField MFNode children [] exposedField SFVec3f translation 0 0 0 ]\n"
    u"{ Transform { translation IS translation children IS children } }\n";

// Has four root nodes: Board, Lamp, Clock and Mover. Bulb sits inside Lamp and a ROUTE is no node,
// so neither adds to the count. The second route ends at a field of the PROTO instance, and Lamp's
// name is not ASCII.
const char16_t* const SCENE =
    u"#VRML V2.0 utf8\n"
    u"DEF Board Transform { translation 0 0.12 0 children [ Shape { geometry Box { size 0.4 0.2 0.3 } } ] }\n"
    u"DEF Lamp _object_site_ { _object_name_ \"灯\" translation 1 2 3\n"
    u"  children [ DEF Bulb Shape { geometry Sphere { radius 0.5 } } ] }\n"
    u"DEF Clock TimeSensor { loop TRUE }\n"
    u"DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 0, 1 1 1 ] }\n"
    u"ROUTE Clock.fraction_changed TO Mover.set_fraction\n"
    u"ROUTE Mover.value_changed TO Lamp.translation\n";

class SceneWriterTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the registration happens while the
    // registry scope is in place, and before SetUp asks for the class.
    SceneWriterTest() { RegisterOutsideComponents(); }

    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        ASSERT_EQ(CoCreateInstanceAs(CLSID_SceneWriter, &pWriter), S_OK);
        pEngine = CreateVrmlEngine();
        ASSERT_TRUE(pEngine);
        // The scene as the control builds it: PROTOs declared, a text's nodes added to the root.
        ASSERT_EQ(pEngine->CreateProtoFromString(ComBstr(SITE_PROTO)), S_OK);
        ComPtr<IVrmlNodeArray> pNodes;
        ASSERT_EQ(pEngine->CreateVrmlFromString(ComBstr(SCENE), pNodes.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IVrmlNodeCollection> pRoot;
        ASSERT_EQ(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(pRoot->Add(pNodes.Get(), ComVariant::Error(0)), S_OK);
    }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void.
    static std::string SceneText(IVrmlEngine* engine) {
        std::string text;
        EXPECT_EQ(VrmlWriteScene(engine, text), S_OK);
        return text;
    }
    static std::string FileText(const std::string& path) {
        auto bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    static LONG RootCount(IVrmlEngine* engine) {
        ComPtr<IVrmlNodeCollection> pRoot;
        // Stays -1 when the root nodes cannot be had. Two such failures would compare equal, which
        // is why the round trip also checks for exactly 4.
        LONG n = -1;
        if (engine->GetRootNodes(pRoot.ReleaseAndGetAddressOf()) == S_OK) pRoot->Count(&n);
        return n;
    }

    // Declared first and so destroyed last: the writer and engine are released while the folder
    // and registry still exist.
    ComRegistryScope registry;
    CTempFolder folder;
    ComPtr<ISceneWriter> pWriter;
    ComPtr<IVrmlEngine> pEngine;
};

TEST_F(SceneWriterTest, WrittenSceneReadsBackToTheSameScene) {
    std::string path = folder.Path("场景.wrl");
    // A writer that appended would leave this text in front of the scene and break the exact
    // comparison below.
    WriteBytes(path, TextBytes("an older export, longer than nothing"));
    ASSERT_EQ(pWriter->Open(pEngine, ComBstr::FromUtf8(path), 1), S_OK);
    ASSERT_EQ(pWriter->Write(pEngine, ComBstr(u"")), S_OK);
    ASSERT_EQ(pWriter->Close(), S_OK);

    std::string text = FileText(path);
    EXPECT_EQ(text, SceneText(pEngine));
    ComPtr<IVrmlEngine> pReader = CreateVrmlEngine();
    ASSERT_EQ(VrmlTestLoadScene(pReader, text), S_OK) << text;
    EXPECT_EQ(RootCount(pReader), RootCount(pEngine));
    EXPECT_EQ(RootCount(pReader), 4);
    // Writing the scene that was read back must give the same text again, which catches lost
    // routes, names or fields that the root count cannot show.
    EXPECT_EQ(SceneText(pReader), text);
}

TEST_F(SceneWriterTest, BackslashesInThePathSeparateFolders) {
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("dir")));
    // A backslash is an ordinary file name character on POSIX systems; taken literally, this path
    // would not put b.wrl inside dir.
    ASSERT_EQ(pWriter->Open(pEngine, ComBstr::FromUtf8(folder.Dir() + "\\dir\\b.wrl"), 1), S_OK);
    ASSERT_EQ(pWriter->Write(pEngine, ComBstr(u"")), S_OK);
    ASSERT_EQ(pWriter->Close(), S_OK);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"dir/b.wrl"});
    EXPECT_EQ(FileText(folder.Path("dir/b.wrl")), SceneText(pEngine));
}

TEST_F(SceneWriterTest, OpenRefusesBadArgumentsAndCloseIsAlwaysFine) {
    struct Case {
        const char* name;
        std::string path;
        LONG nMode;
        bool bEngine;
        HRESULT hr;
    };
    const Case cases[] = {
        {"mode 0", folder.Path("a.wrl"), 0, true, E_INVALIDARG},
        {"mode 2", folder.Path("a.wrl"), 2, true, E_INVALIDARG},
        {"no engine", folder.Path("a.wrl"), 1, false, E_POINTER},
        {"missing folder", folder.Path("no/a.wrl"), 1, true, E_FAIL},
        {"a folder", folder.Dir(), 1, true, E_FAIL},
        {"empty path", "", 1, true, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new writer for each case, so that one refused Open cannot influence the next.
        ComPtr<ISceneWriter> pFresh;
        ASSERT_EQ(CoCreateInstanceAs(CLSID_SceneWriter, &pFresh), S_OK);
        EXPECT_EQ(pFresh->Open(c.bEngine ? pEngine.Get() : nullptr, ComBstr::FromUtf8(c.path), c.nMode), c.hr);
        EXPECT_TRUE(FAILED(pFresh->Write(pEngine, ComBstr(u""))));
        EXPECT_EQ(pFresh->Close(), S_OK);
        EXPECT_EQ(pFresh->Close(), S_OK);
    }
    // The first three cases name a file that could have been created, so a refusal has to come
    // before anything touches the disk.
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(SceneWriterTest, WriteNeedsAnOpenFile) {
    EXPECT_EQ(pWriter->Write(pEngine, ComBstr(u"")), E_UNEXPECTED);
    ASSERT_EQ(pWriter->Open(pEngine, ComBstr::FromUtf8(folder.Path("a.wrl")), 1), S_OK);
    // With a file open, the null engine is what gets reported, and the file stays open for the
    // Close that follows.
    EXPECT_EQ(pWriter->Write(nullptr, ComBstr(u"")), E_POINTER);
    EXPECT_EQ(pWriter->Close(), S_OK);
    EXPECT_EQ(pWriter->Write(pEngine, ComBstr(u"")), E_UNEXPECTED);
    EXPECT_EQ(FileText(folder.Path("a.wrl")), "");
}

}  // namespace
