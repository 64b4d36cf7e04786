// The assembly configuration file: written byte for byte, read back into a fresh scene, the
// wiring's lines passed over, the line parsers, names beyond one byte, and files that fail.
#include <cmath>

#include "platform/win/Text.h"
#include "tests/assembly/AssemblyTestSupport.h"

namespace {

const std::string DATA = std::string(WB_TEST_DATA) + "/assembly/";

// Gives each test a folder of its own with the two models in it and makes that folder obj's model
// path, so a saved file can name a model by its plain file name.
class AssembleFileTest : public CAssemblyTest {
protected:
    void SetUp() override {
        CAssemblyTest::SetUp();
        WriteRaw(folder.Path("resistor.wrl"), ReadRaw(DATA + "resistor.wrl"));
        WriteRaw(folder.Path("relay.wrl"), ReadRaw(DATA + "relay.wrl"));
        obj.SetModelPath(Utf8ToU16(folder.Dir()));
    }

    // The separator is a backslash, as a host would pass the path.
    std::u16string ModelPath(const char16_t* pszName) const { return Utf8ToU16(folder.Dir()) + u"\\" + pszName; }

    // Moves a draggable device as the trainee's drag does: through its plane sensor.
    static void Drag(const CAssembleDevice& device, const std::array<float, 3>& p3) {
        // The plane sensor is the group's first child just while the device is draggable; a fixed
        // device has its model node there, and the name check below then fails.
        ComPtr<IVrmlNode> pSensor = ChildOf(device.pGroup, u"children", 0);
        ASSERT_EQ(NodeName(pSensor), u"ps");
        ComVariant varTo;
        ASSERT_EQ(g_FieldHelper.FloatsToVariant(&varTo, p3.data(), 3), 0);
        ASSERT_EQ(VrmlTestFireEvent(pSensor, u"translation_changed", varTo), S_OK);
    }

    // The fixture scene of expected_save.txt, built as a trainee would.
    void BuildFixtureScene() {
        DropAt(ModelPath(u"resistor.wrl"), u"R1", -0.3f, 0.3f);
        DropAt(ModelPath(u"relay.wrl"), u"K1", 0.5f, 0.0f);
        ASSERT_EQ(obj.vecDevices.size(), 2u);
        Drag(obj.vecDevices[0], {-0.35f, 0.2f, 0.12f});
        Drag(obj.vecDevices[1], {0.4f, -0.1f, 0.12f});
        // Fixing comes after the drag, because it takes away the sensor that Drag needs.
        obj.FixDevice(obj.vecDevices[1].pGroup);
        LONG nX = 0, nY = 0;
        // The point to pick is R1's place after its drag, with z 0.14 a little above the device's
        // own 0.12, turned into the pixel that RotateDeviceAt expects.
        ASSERT_TRUE(PixelOf(-0.35f, 0.2f, 0.14f, nX, nY));
        // The answer has to be queued before the dialog is opened. With button 205 off and 206 on,
        // confirmed by IDOK, the device ends with nRotation 1.
        ui->queModalAnswers.push_back(CModalAnswer{IDOK, {{205, false}, {206, true}}, {}});
        obj.RotateDeviceAt(nX, nY);
        ASSERT_EQ(obj.vecDevices[0].nRotation, 1);
        // The two welds lie on opposite sides of z 0 and are given off the heights they come back
        // with: 0.11 is restored as 0.12, and -0.05 as -0.0800002.
        obj.AddWeldPoint(u"R1_1", {-0.42f, 0.2f, 0.11f});
        obj.AddWeldPoint(u"", {0.1f, 0.3f, -0.05f});
    }

    std::u16string SavePath() const { return folder.U16("save.txt"); }
};

// A fresh scene on its own engine, as ReadConnections leaves it: boards only.
class CFreshScene {
public:
    explicit CFreshScene(HWND hHost, const std::u16string& strModelPath) {
        VrmlTestLoadScene(pEngine, AssemblyProtoText() + BOARD_TEXT);
        VrmlTestSetViewport(pEngine, 800, 600);
        obj.Init(pEngine, hHost, 30);
        obj.SetModelPath(strModelPath);
    }
    // Declared before obj, so the engine exists when the constructor body hands it to Init and is
    // released after obj is destroyed.
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    CAssembleObj obj;
};

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(AssembleFileTest, FixtureSceneIsSavedByteForByte) {
    BuildFixtureScene();
    obj.SaveAssemble(SavePath());
    // Both files are compared as raw bytes, so line ends, field order and number format all count.
    EXPECT_EQ(ReadRaw(folder.Path("save.txt")), ReadRaw(DATA + "expected_save.txt"));
    EXPECT_TRUE(ui->vecBoxes.empty());
    // The dragged devices keep their new places in their records.
    EXPECT_EQ(obj.vecDevices[0].fX, -0.35f);
    EXPECT_EQ(obj.vecDevices[1].fY, -0.1f);
}

TEST_F(AssembleFileTest, NumbersAreWrittenAsTheGeneralFormatInTheClassicLocale) {
    // The general format keeps six significant digits and drops trailing zeros: -0.080000184
    // becomes -0.0800002. 100000 still has six digits and stays plain, while 1000000 has seven and
    // turns to 1e+06; very small values such as 1e-7 take the exponent as well.
    const struct {
        float f;
        const char* pszWritten;
    } kRows[] = {
        {0.12000047f, "0.12"}, {-0.080000184f, "-0.0800002"}, {0.0f, "0"},
        {1e-7f, "1e-07"},      {123456789.0f, "1.23457e+08"}, {-2.5f, "-2.5"},
        {100000.0f, "100000"}, {1000000.0f, "1e+06"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszWritten);
        obj.vecWeldPoints.clear();
        // Name, y and z keep their defaults, which is why the expected line has an empty name and
        // ends in ;0;0;.
        CWeldPoint weld;
        weld.fX = row.f;
        obj.vecWeldPoints.push_back(weld);
        obj.SaveAssemble(SavePath());
        EXPECT_EQ(ReadRaw(folder.Path("save.txt")), "Schweisspunkt:;" + std::string(row.pszWritten) + ";0;0;\r\n");
    }
}

TEST_F(AssembleFileTest, DevicesOutsideTheSceneAreLeftOutAndTheFileIsReplaced) {
    // The old text is longer than the new, so leftover bytes would show if the file were
    // overwritten without being cut.
    WriteRaw(folder.Path("save.txt"), "old content that is much longer than the new one\r\n");
    // A record without a pNode stands for a device that is not in the scene.
    CAssembleDevice gone;
    gone.strName = u"gone";
    obj.vecDevices.push_back(gone);
    obj.AddWeldPoint(u"", {0, 0, 0.12f});
    obj.vecWeldPoints[0].pNode.Reset();  // a weld is written whatever its node
    obj.SaveAssemble(SavePath());
    EXPECT_EQ(ReadRaw(folder.Path("save.txt")), "Schweisspunkt:;0;0;0.12;\r\n");
}

TEST_F(AssembleFileTest, FileThatCannotBeCreatedShowsTheBox) {
    BuildFixtureScene();
    // The parent folder does not exist, so creating the file fails.
    obj.SaveAssemble(folder.U16("no-such-folder/save.txt"));
    ASSERT_EQ(ui->vecBoxes.size(), 1u);
    EXPECT_EQ(ui->vecBoxes[0].strText, u"CAssembleObj::LoadAssemble 保存配置文件失败");
    // Boxes about the whole file belong to the host window; the line parsers' boxes have no owner.
    EXPECT_EQ(ui->vecBoxes[0].hwndOwner, host.Handle());
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption());
    EXPECT_EQ(ui->vecBoxes[0].uType, MB_OK);
}

// ---------------------------------------------------------------------------------------------
// Reading back

TEST_F(AssembleFileTest, SavedSceneIsRestoredIntoAFreshScene) {
    BuildFixtureScene();
    obj.SaveAssemble(SavePath());
    CFreshScene fresh(host.Handle(), Utf8ToU16(folder.Dir()));
    // Both scenes share one host, so the requests made while the first scene was built are dropped
    // before the load is watched.
    host.vecMessages.clear();
    fresh.obj.LoadAssemble(SavePath());

    // The host is asked once for each device, in file order, with the model name as it stands in
    // the file.
    EXPECT_EQ(host.Requests(), (std::vector<std::u16string>{u"resistor.wrl", u"relay.wrl"}));
    ASSERT_EQ(fresh.obj.vecDevices.size(), 2u);
    const CAssembleDevice& r1 = fresh.obj.vecDevices[0];
    const CAssembleDevice& k1 = fresh.obj.vecDevices[1];
    // The checks below dereference both nodes, so the test stops here if a model was not loaded.
    ASSERT_TRUE(r1.pNode && k1.pNode);
    EXPECT_EQ(r1.strName, u"R1");
    EXPECT_EQ(Vec3Of(r1.pNode, u"translation"), (std::array<float, 3>{-0.35f, 0.2f, 0.12f}));
    // One turn is -1.57 about the z axis, and nRotation 1 gives one such turn.
    EXPECT_EQ(RotationOf(r1.pNode), (std::array<float, 4>{0, 0, 1, static_cast<float>(-1.57)}));
    EXPECT_TRUE(r1.bDraggable);
    ComPtr<IVrmlNode> pDrag = ChildOf(r1.pGroup, u"children", 0);
    EXPECT_EQ(NodeName(pDrag), u"ps");
    // A PlaneSensor adds its offset to the movement it reports, so the offset must equal the
    // restored place or the next drag would make the device jump.
    EXPECT_EQ(Vec3Of(pDrag, u"offset"), (std::array<float, 3>{-0.35f, 0.2f, 0.12f}));
    EXPECT_EQ(ObjectName(r1.pNode), u"R1@@0");

    EXPECT_EQ(Vec3Of(k1.pNode, u"translation"), (std::array<float, 3>{0.4f, -0.1f, 0.12f}));
    // A turn of 0 leaves the model file's own rotation.
    EXPECT_EQ(RotationOf(k1.pNode), (std::array<float, 4>{0, 0, 1, 0.25f}));
    EXPECT_FALSE(k1.bDraggable);
    EXPECT_EQ(ChildOf(k1.pGroup, u"children", 0), k1.pNode);

    // Terminals follow the order of the devices: the resistor model brings two and the relay model
    // three.
    EXPECT_EQ(SensorNames(fresh.obj), (std::vector<std::u16string>{u"R1_1", u"R1_2", u"K1_1", u"K1_2", u"K1_3"}));
    // Indexes 0 and 1 are the resistor's terminals; from 2 on they belong to the relay.
    for (std::size_t i = 0; i < fresh.obj.vecTerminalSensors.size(); ++i)
        EXPECT_EQ(fresh.obj.vecTerminalSensors[i].pOwner, i < 2 ? r1.pGroup : k1.pGroup) << i;
    ASSERT_EQ(fresh.obj.vecElementEntries.size(), 2u);
    // Entries stand in device order too, each tied to its device by the name of the group node.
    EXPECT_EQ(fresh.obj.vecElementEntries[1].strNodeName, NodeName(k1.pGroup));

    ASSERT_EQ(fresh.obj.vecWeldPoints.size(), 2u);
    // The heights expected here are those written to the file, not those passed to AddWeldPoint.
    // -0.0800002f is the six-digit text read back, so exact comparison works.
    const struct {
        const char16_t* pszName;
        std::array<float, 3> p3;
        int nForm;
    } kWelds[] = {{u"R1_1", {-0.42f, 0.2f, 0.12f}, 0}, {u"", {0.1f, 0.3f, -0.0800002f}, 1}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CWeldPoint& weld = fresh.obj.vecWeldPoints[i];
        EXPECT_EQ(weld.bstrName.Str(), kWelds[i].pszName);
        EXPECT_EQ((std::array<float, 3>{weld.fX, weld.fY, weld.fZ}), kWelds[i].p3);
        ASSERT_TRUE(weld.pNode);
        EXPECT_EQ(Vec3Of(weld.pNode, u"translation"), kWelds[i].p3);
        // The shape shown depends on the side: the weld at z 0.12 has choice 0, the one at
        // -0.0800002 has choice 1.
        EXPECT_EQ(IntField(ChildOf(weld.pNode, u"children", 0), u"whichChoice"), kWelds[i].nForm);
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// Rounding happens at the first save only. A number of six digits, such as -0.0800002, is read
// into a float that prints as the same six digits, so a second pass changes nothing.
TEST_F(AssembleFileTest, SaveRestoreSaveGivesTheSameBytes) {
    BuildFixtureScene();
    obj.SaveAssemble(SavePath());
    std::string strFirst = ReadRaw(folder.Path("save.txt"));
    CFreshScene fresh(host.Handle(), Utf8ToU16(folder.Dir()));
    fresh.obj.LoadAssemble(SavePath());
    fresh.obj.SaveAssemble(folder.U16("again.txt"));
    EXPECT_EQ(ReadRaw(folder.Path("again.txt")), strFirst);
}

TEST_F(AssembleFileTest, SaveFileWithTheWiringAppendedRestoresItsDevices) {
    WriteRaw(folder.Path("save.txt"), ReadRaw(DATA + "with_wiring.txt"));
    // The wiring's lines are neither devices nor welds, yet they must not count as wrong lines,
    // which would show the box and leave the devices without nodes.
    obj.LoadAssemble(SavePath());
    EXPECT_TRUE(ui->vecBoxes.empty());
    ASSERT_EQ(obj.vecDevices.size(), 2u);
    EXPECT_TRUE(obj.vecDevices[0].pNode);
    EXPECT_TRUE(obj.vecDevices[1].pNode);
    EXPECT_EQ(obj.vecWeldPoints.size(), 2u);
    // And the next save keeps them.
    obj.SaveAssemble(folder.U16("again.txt"));
    EXPECT_EQ(ReadRaw(folder.Path("again.txt")), ReadRaw(DATA + "expected_save.txt"));
}

TEST_F(AssembleFileTest, ReallyWrongLineShowsTheBoxAndKeepsWhatWasReadWithoutNodes) {
    // Near misses of what the reader accepts: a stranger, a count without its number, a number
    // with a letter behind it, a lone sign, and a device line spoiled by its leading blank.
    const char* const apszWrong[] = {"xyz", "nNumCount:", "12a", "-", " Device:R2;0;0;0;TRUE;r.wrl;0;"};
    for (const char* pszWrong : apszWrong) {
        SCOPED_TRACE(pszWrong);
        ui->vecBoxes.clear();
        host.vecMessages.clear();
        // The wrong line stands between good ones, so that R1 and the weld are read before it and
        // R3 would follow it.
        WriteRaw(folder.Path("save.txt"),
                 "Device:R1;0.5;0.2;0.12;TRUE;resistor.wrl;1;\r\nSchweisspunkt:;0;0;0.12;\r\n" + std::string(pszWrong) +
                     "\r\nDevice:R3;0;0;0;TRUE;resistor.wrl;0;\r\n");
        // The root nodes are noted before the load, to show afterwards that nothing was added to
        // the scene.
        std::vector<std::u16string> vecRoots = RootNames(pEngine);
        obj.LoadAssemble(SavePath());
        ASSERT_EQ(ui->vecBoxes.size(), 1u);
        EXPECT_EQ(ui->vecBoxes[0].strText, u"CAssembleObj::LoadAssemble 错误的配置文件");
        EXPECT_EQ(ui->vecBoxes[0].hwndOwner, host.Handle());
        // R3 is missing, so reading stops at the wrong line. The count also stays 1 from row to
        // row, because each load replaces the earlier records.
        ASSERT_EQ(obj.vecDevices.size(), 1u);
        // Nodes are built after the whole file has been read; a wrong line ends the load before
        // that step, leaving records alone and no request to the host.
        EXPECT_FALSE(obj.vecDevices[0].pNode);
        ASSERT_EQ(obj.vecWeldPoints.size(), 1u);
        EXPECT_FALSE(obj.vecWeldPoints[0].pNode);
        EXPECT_TRUE(host.Requests().empty());
        EXPECT_EQ(RootNames(pEngine), vecRoots);
    }
}

TEST_F(AssembleFileTest, FileThatCannotBeOpenedShowsTheBoxAndChangesNothing) {
    BuildFixtureScene();
    std::vector<std::u16string> vecRoots = RootNames(pEngine);
    ui->vecBoxes.clear();
    obj.LoadAssemble(folder.U16("missing.txt"));
    ASSERT_EQ(ui->vecBoxes.size(), 1u);
    EXPECT_EQ(ui->vecBoxes[0].strText, u"CAssembleObj::LoadAssemble 读取配置文件失败");
    EXPECT_EQ(ui->vecBoxes[0].hwndOwner, host.Handle());
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption());
    // The old scene survives because the open fails before anything is cleared. A wrong line
    // inside a readable file, by contrast, replaces the records.
    EXPECT_EQ(obj.vecDevices.size(), 2u);
    EXPECT_EQ(obj.vecWeldPoints.size(), 2u);
    EXPECT_EQ(obj.vecTerminalSensors.size(), 5u);
    EXPECT_EQ(RootNames(pEngine), vecRoots);
}

TEST_F(AssembleFileTest, EmptyLineEndsTheReadingAndWhatCameBeforeIsRebuilt) {
    // The last line is a wrong one on purpose: had the reading gone on past the empty line, the
    // box would appear and R1 would have no node.
    WriteRaw(folder.Path("save.txt"),
             "Device:R1;0.5;0.2;0.12;TRUE;resistor.wrl;1;\r\n\r\nDevice:R2;0;0;0;TRUE;resistor.wrl;0;\r\nxyz\r\n");
    obj.LoadAssemble(SavePath());
    EXPECT_TRUE(ui->vecBoxes.empty());
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_TRUE(obj.vecDevices[0].pNode);
}

TEST_F(AssembleFileTest, HostThatReplacesAModelNameGetsThatModelLoaded) {
    WriteRaw(folder.Path("other.wrl"), ReadRaw(DATA + "relay.wrl"));
    // The host may answer a model request by writing another name into it, and that file is then
    // loaded.
    host.mapReplaceNames[u"resistor.wrl"] = u"other.wrl";
    host.nAnswer = 0;  // the answer is not looked at
    WriteRaw(folder.Path("save.txt"), "Device:R1;0.5;0.2;0.12;TRUE;resistor.wrl;0;\r\n");
    obj.LoadAssemble(SavePath());
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    ASSERT_TRUE(obj.vecDevices[0].pNode);
    // The record keeps the name from the file; the replacement serves the loading alone.
    EXPECT_EQ(obj.vecDevices[0].strModelFile, u"resistor.wrl");
    // Three terminals prove that the relay's model was loaded, since resistor.wrl has two.
    EXPECT_EQ(SensorNames(obj), (std::vector<std::u16string>{u"R1_1", u"R1_2", u"R1_3"}));
}

TEST_F(AssembleFileTest, ModelNameThatIsNoPlainFileNameDoesNotLoad) {
    std::filesystem::create_directories(folder.Path("sub"));
    // With the model path set to sub, a resistor.wrl exists both there and one folder up. So
    // ../resistor.wrl names a real file, and a missing node means the name was refused, not that
    // the file was absent.
    WriteRaw(folder.Path("sub/resistor.wrl"), ReadRaw(DATA + "resistor.wrl"));
    obj.SetModelPath(folder.U16("sub"));
    // Both kinds of slash, the bare parent folder, an absolute path and a drive prefix are tried,
    // since each would lead away from a plain name in the model folder.
    const char* const apszNames[] = {"../resistor.wrl",   "..\\resistor.wrl", "..",
                                     "/tmp/resistor.wrl", "C:resistor.wrl",   "sub\\resistor.wrl"};
    for (const char* pszName : apszNames) {
        SCOPED_TRACE(pszName);
        host.vecMessages.clear();
        WriteRaw(folder.Path("save.txt"), "Device:R1;0;0;0.12;TRUE;" + std::string(pszName) + ";0;\r\n");
        obj.LoadAssemble(SavePath());
        ASSERT_EQ(obj.vecDevices.size(), 1u);
        EXPECT_FALSE(obj.vecDevices[0].pNode);
        // The name is refused before the host is asked.
        EXPECT_TRUE(host.Requests().empty());
    }
    // The plain name loads from the model folder.
    WriteRaw(folder.Path("save.txt"), "Device:R1;0;0;0.12;TRUE;resistor.wrl;0;\r\n");
    obj.LoadAssemble(SavePath());
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_TRUE(obj.vecDevices[0].pNode);
}

TEST_F(AssembleFileTest, EmptyModelNameIsAskedForAndLoadsOnlyWhenTheHostNamesAFile) {
    WriteRaw(folder.Path("save.txt"), "Device:R1;0;0;0.12;TRUE;;0;\r\n");
    obj.LoadAssemble(SavePath());
    // Unlike a name with a path in it, an empty name does reach the host, which may fill it in.
    EXPECT_EQ(host.Requests(), (std::vector<std::u16string>{u""}));
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_FALSE(obj.vecDevices[0].pNode);

    // The same file is loaded again, this time with a host that supplies a name for the empty one.
    host.mapReplaceNames[u""] = u"resistor.wrl";
    obj.LoadAssemble(SavePath());
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_TRUE(obj.vecDevices[0].pNode);
}

TEST_F(AssembleFileTest, ModelsOfEveryKindAreRestored) {
    // One model text is stored in three forms, plain, gzip and the output of Encipher, so a device
    // without its node points to the form that was not recognised.
    const std::string strText = ReadRaw(DATA + "resistor.wrl");
    WriteBytes(folder.Path("gz.wrl"), Gzip(strText));
    WriteBytes(folder.Path("sealed.wrl"), Encipher(strText));
    WriteRaw(folder.Path("save.txt"),
             "Device:A;0;0;0.12;TRUE;resistor.wrl;0;\r\nDevice:B;1;0;0.12;TRUE;gz.wrl;0;\r\n"
             "Device:C;-1;0;0.12;TRUE;sealed.wrl;0;\r\n");
    obj.LoadAssemble(SavePath());
    ASSERT_EQ(obj.vecDevices.size(), 3u);
    for (const auto& device : obj.vecDevices) {
        SCOPED_TRACE(device.strName.size() ? U16ToUtf8(device.strName) : "");
        EXPECT_TRUE(device.pNode);
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(AssembleFileTest, DeviceWhoseModelIsMissingIsLeftOutOfTheNextSave) {
    WriteRaw(folder.Path("save.txt"),
             "Device:R1;0.5;0.2;0.12;TRUE;resistor.wrl;0;\r\nDevice:X;0;0;0.12;TRUE;gone.wrl;0;\r\n");
    obj.LoadAssemble(SavePath());
    // A model that cannot be loaded does not remove its record; the record stays without a node,
    // and for that reason the next save passes it over.
    ASSERT_EQ(obj.vecDevices.size(), 2u);
    EXPECT_TRUE(obj.vecDevices[0].pNode);
    EXPECT_FALSE(obj.vecDevices[1].pNode);
    obj.SaveAssemble(SavePath());
    EXPECT_EQ(ReadRaw(folder.Path("save.txt")), "Device:R1;0.5;0.2;0.12;TRUE;resistor.wrl;0;\r\n");
}

TEST_F(AssembleFileTest, TurnOutsideTheDialogsRangeIsRestoredAsFileSays) {
    WriteRaw(folder.Path("save.txt"), "Device:R1;0;0;0.12;FALSE;resistor.wrl;7;\r\n");
    obj.LoadAssemble(SavePath());
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_EQ(obj.vecDevices[0].nRotation, 7);
    // The stored number is multiplied as it is, without reduction to a full circle: 7 * -1.57 is
    // -10.99. The product is formed in double and then narrowed, to match the float in the node
    // exactly.
    EXPECT_EQ(RotationOf(obj.vecDevices[0].pNode), (std::array<float, 4>{0, 0, 1, static_cast<float>(7 * -1.57)}));
    // Fixed: no drag sensor.
    EXPECT_EQ(ChildOf(obj.vecDevices[0].pGroup, u"children", 0), obj.vecDevices[0].pNode);
}

// ---------------------------------------------------------------------------------------------
// The line parsers

TEST_F(AssembleFileTest, DeviceLinesAreCutIntoTheirFields) {
    const struct {
        const char16_t* pszLine;
        // False for a line that is passed over: the case of the prefix counts, so device: makes no
        // record.
        bool bRecord;
        // The prefix may stand further in, but the cut is always its own length of 7 characters
        // from the line's start: in "Dx Device:R1" that removes "Dx Devi" and leaves ce:R1 as the
        // name.
        const char16_t* pszName;
        // Numbers are read as far as they go: x gives 0, 1e1 gives 10 and " 2.5z" gives 2.5.
        std::array<float, 3> p3;
        // True for the exact word TRUE closed by its semicolon; lower-case true, or a TRUE that
        // ends the line unclosed, gives false.
        bool bDraggable;
        // Fields go by position. In "A;B;1;2;3;TRUE;r.wrl;1;" the extra B becomes x as 0, 1 and 2
        // become y and z, 3 is read as the drag flag, TRUE lands here, r.wrl gives a turn of 0,
        // and the last 1 is one field too many.
        const char16_t* pszModel;
        int nRotation;
        // Surplus fields show one box however many there are, and the record is kept. A tail
        // without a closing semicolon is no field and shows none.
        int nBoxes;
    } kRows[] = {
        {u"Device:R1;0.5;0.2;0.12;TRUE;r.wrl;1;", true, u"R1", {0.5f, 0.2f, 0.12f}, true, u"r.wrl", 1, 0},
        {u"Device:R1;0.5;0.2;0.12;true;r.wrl;1;", true, u"R1", {0.5f, 0.2f, 0.12f}, false, u"r.wrl", 1, 0},
        {u"Device:R1;0.5;0.2;0.12;TRUE;r.wrl;1;extra;", true, u"R1", {0.5f, 0.2f, 0.12f}, true, u"r.wrl", 1, 1},
        {u"Device:R1;0.5;0.2;0.12;TRUE;r.wrl;1;a;b;c;", true, u"R1", {0.5f, 0.2f, 0.12f}, true, u"r.wrl", 1, 1},
        {u"Device:R1;0.5;0.2;0.12;TRUE;r.wrl;1;tail", true, u"R1", {0.5f, 0.2f, 0.12f}, true, u"r.wrl", 1, 0},
        {u"Device:R1;x;1e1; 2.5z;TRUE", true, u"R1", {0, 10, 2.5f}, false, u"", 0, 0},
        {u"Device:A;B;1;2;3;TRUE;r.wrl;1;", true, u"A", {0, 1, 2}, false, u"TRUE", 0, 1},
        {u"Device:", true, u"", {0, 0, 0}, false, u"", 0, 0},
        {u"device:R1;0;0;0;TRUE;r.wrl;1;", false, u"", {0, 0, 0}, false, u"", 0, 0},
        {u"Dx Device:R1;0;0;0;TRUE;r.wrl;1;", true, u"ce:R1", {0, 0, 0}, true, u"r.wrl", 1, 0},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(U16ToUtf8(row.pszLine));
        // The parser appends to the list, so it is emptied for each row.
        obj.vecDevices.clear();
        ui->vecBoxes.clear();
        obj.LoadAllDevices(row.pszLine);
        ASSERT_EQ(obj.vecDevices.size(), row.bRecord ? 1u : 0u);
        EXPECT_EQ(static_cast<int>(ui->vecBoxes.size()), row.nBoxes);
        if (row.nBoxes) {
            EXPECT_EQ(ui->vecBoxes[0].strText, u"CAssembleObj::LoadAllDevices 配置文件有多余的参数");
            EXPECT_EQ(ui->vecBoxes[0].hwndOwner, nullptr);
        }
        if (!row.bRecord) continue;
        const CAssembleDevice& d = obj.vecDevices[0];
        EXPECT_EQ(d.strName, row.pszName);
        EXPECT_EQ((std::array<float, 3>{d.fX, d.fY, d.fZ}), row.p3);
        EXPECT_EQ(d.bDraggable, row.bDraggable);
        EXPECT_EQ(d.strModelFile, row.pszModel);
        EXPECT_EQ(d.nRotation, row.nRotation);
        // Parsing fills in the record alone; nodes are the business of LoadAssemble.
        EXPECT_FALSE(d.pNode);
    }
}

TEST_F(AssembleFileTest, WeldLinesAreCutIntoTheirFields) {
    const struct {
        const char16_t* pszLine;
        bool bRecord;
        const char16_t* pszName;
        std::array<float, 3> p3;
        // A fourth number is surplus and shows the box, but the weld is kept. A wiring line and a
        // shortened prefix are passed over without one.
        int nBoxes;
    } kRows[] = {
        {u"Schweisspunkt:R1_1;-0.42;0.2;0.12;", true, u"R1_1", {-0.42f, 0.2f, 0.12f}, 0},
        {u"Schweisspunkt:;0.1;0.3;-0.08;", true, u"", {0.1f, 0.3f, -0.08f}, 0},
        {u"Schweisspunkt:;0.1;0.3;-0.08;5;", true, u"", {0.1f, 0.3f, -0.08f}, 1},
        {u"Schweiss:R1_1;0;0;0;", false, u"", {0, 0, 0}, 0},
        {u"strLineName:Line1$WireLine%;strObject1:R1_1;strObject2:;nId:0;", false, u"", {0, 0, 0}, 0},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(U16ToUtf8(row.pszLine));
        obj.vecWeldPoints.clear();
        ui->vecBoxes.clear();
        obj.LoadAllWeldPoints(row.pszLine);
        ASSERT_EQ(obj.vecWeldPoints.size(), row.bRecord ? 1u : 0u);
        EXPECT_EQ(static_cast<int>(ui->vecBoxes.size()), row.nBoxes);
        if (!row.bRecord) continue;
        EXPECT_EQ(obj.vecWeldPoints[0].bstrName.Str(), row.pszName);
        EXPECT_EQ((std::array<float, 3>{obj.vecWeldPoints[0].fX, obj.vecWeldPoints[0].fY, obj.vecWeldPoints[0].fZ}),
                  row.p3);
    }
}

TEST_F(AssembleFileTest, LinesLongerThan1999CharactersAreReadWhole) {
    // At 3000 characters the name alone exceeds the length in question, so a line cut into pieces
    // would lose the fields behind it or show up as a wrong line.
    const std::string strLong(3000, 'N');
    WriteRaw(folder.Path("save.txt"), "Device:" + strLong + ";0.5;0.2;0.12;TRUE;resistor.wrl;1;\r\n" +
                                          "Schweisspunkt:" + strLong + "_1;0;0;0.12;\r\n");
    obj.LoadAssemble(SavePath());
    EXPECT_TRUE(ui->vecBoxes.empty());
    ASSERT_EQ(obj.vecDevices.size(), 1u);
    EXPECT_EQ(obj.vecDevices[0].strName, Utf8ToU16(strLong));
    EXPECT_EQ(obj.vecDevices[0].nRotation, 1);
    EXPECT_TRUE(obj.vecDevices[0].pNode);
    ASSERT_EQ(obj.vecWeldPoints.size(), 1u);
    EXPECT_EQ(obj.vecWeldPoints[0].bstrName.Str(), Utf8ToU16(strLong + "_1"));
}

TEST_F(AssembleFileTest, NamesBeyondOneByteRoundTripAndOneByteNamesStayOneByte) {
    // A line is written one byte per character if its characters all fit and the bytes could not
    // be taken for UTF-8; otherwise the whole line is UTF-8. So U+00E4 is E4 in the second row but
    // C3 A4 in the third, beside a character above 255. In the last row the bytes C3 A9 would be
    // read back as one character, U+00E9, so the text goes out as C3 83 C2 A9.
    const struct {
        const char* pszRow;
        std::u16string strName;
        std::string strBytes;  // how the name stands in the file
    } kRows[] = {
        {"above 255 as UTF-8", u"电阻R1", "\xE7\x94\xB5\xE9\x98\xBBR1"},
        {"one byte per character", u"W\u00E4rme\u00B5", "W\xE4rme\xB5"},
        {"mixed: the whole line as UTF-8", u"\u00E4\u7535", "\xC3\xA4\xE7\x94\xB5"},
        {"one-byte text that looks like UTF-8", u"\u00C3\u00A9", "\xC3\x83\xC2\xA9"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszRow);
        obj.vecDevices.clear();
        obj.vecWeldPoints.clear();
        DropAt(ModelPath(u"resistor.wrl"), row.strName, 0.0f, 0.0f);
        obj.AddWeldPoint(row.strName + u"_1", {0, 0, 0.12f});
        // The drag sets the exact place that the expected line gives as 0;0;0.12.
        Drag(obj.vecDevices[0], {0.0f, 0.0f, 0.12f});
        obj.SaveAssemble(SavePath());
        EXPECT_EQ(ReadRaw(folder.Path("save.txt")), "Device:" + row.strBytes + ";0;0;0.12;TRUE;resistor.wrl;0;\r\n" +
                                                        "Schweisspunkt:" + row.strBytes + "_1;0;0;0.12;\r\n");
        // The reader is not told which form was written; it must find out from the bytes of each
        // line.
        CFreshScene fresh(host.Handle(), Utf8ToU16(folder.Dir()));
        fresh.obj.LoadAssemble(SavePath());
        ASSERT_EQ(fresh.obj.vecDevices.size(), 1u);
        EXPECT_EQ(fresh.obj.vecDevices[0].strName, row.strName);
        EXPECT_EQ(ObjectName(fresh.obj.vecDevices[0].pNode), row.strName + u"@@0");
        ASSERT_EQ(fresh.obj.vecWeldPoints.size(), 1u);
        EXPECT_EQ(fresh.obj.vecWeldPoints[0].bstrName.Str(), row.strName + u"_1");
    }
}

TEST_F(AssembleFileTest, BytesThatAreNoUtf8ReadOneByteEach) {
    // A lone lead byte, a truncated sequence, an overlong form and a surrogate.
    const std::string kBytes[] = {"\xC3", "\xE7\x94", "\xC0\xAF", "\xED\xA0\x80"};
    for (const std::string& strBytes : kBytes) {
        SCOPED_TRACE(strBytes.size());
        obj.vecDevices.clear();
        // The model name is empty and the device fixed, so the name's bytes are the one thing in
        // the line that varies.
        WriteRaw(folder.Path("save.txt"), "Device:" + strBytes + ";0;0;0;FALSE;;0;\r\n");
        obj.LoadAssemble(SavePath());
        ASSERT_EQ(obj.vecDevices.size(), 1u);
        // When the bytes do not form valid UTF-8, each stands for the character of the same value:
        // E7 94 gives the two characters U+00E7 and U+0094.
        EXPECT_EQ(obj.vecDevices[0].strName, Latin1ToU16(strBytes));
    }
}

}  // namespace
