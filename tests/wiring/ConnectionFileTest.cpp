/*
 * Checks how wires and cables are turned into text records, written to a file, parsed back and
 * rebuilt as nodes in a scene. The record functions are tested on plain strings first; the fixture
 * tests then drive one manager through SaveConnectionFile and ReadConnectionFile, or call
 * ParseConnectionFile alone where the scene does not matter. SavedWires and SavedCables hold in
 * memory what connection-saved.txt holds as text, so writing and reading are checked against the
 * same data. The manager has to be initialised with its engine and host window before a restore,
 * and the message boxes it shows are recorded for the checks.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/Files.h"
#include "platform/win/RecordingUserInterface.h"
#include "platform/win/Text.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/support/TempFolder.h"
#include "wiring/ConnectionManage.h"

namespace {

// The environment variable wins over the macro of the same name, which supplies the folder when
// the variable is not set.
std::string FixturePath(const std::string& strName) {
    const char* pszEnv = std::getenv("WB_TEST_DATA");
    return std::string(pszEnv ? pszEnv : WB_TEST_DATA) + "/wiring/" + strName;
}

// The arguments stand in the order of the fields in a record text, which makes a call easy to
// compare with a line of the file.
CLineData Line(const std::u16string& strName, const std::u16string& strObject1, const std::u16string& strObject2,
               int nId, float fRadius, CPoint3 p3Color, std::vector<CPoint3> vecTrack) {
    CLineData line;
    line.strLineName = strName;
    line.strObject1 = strObject1;
    line.strObject2 = strObject2;
    line.nId = nId;
    line.fRadius = fRadius;
    line.p3Color = p3Color;
    line.vecTrackPos = std::move(vecTrack);
    return line;
}

constexpr float BACK = WIRE_LEVEL_BACK;
constexpr float FRONT = WIRE_LEVEL_FRONT;

// The wiring of connection-saved.txt.
std::list<CLineData> SavedWires() {
    // Each wire covers another case: one joined at both ends, one with a Chinese object name and
    // an open end, and one without track points, for which a restore makes no node.
    return {
        Line(u"Line12$WireLine%", u"R1_1", u"R2_3", 5, 0.04f, {0.9f, 0.1f, 0.1f},
             {{0.1f, 0.2f, BACK}, {0.5f, 0.2f, BACK}}),
        Line(u"Line3$%", u"电源_1", u"", 0, 0.005f, {1, 0, 0},
             {{-0.3f, 0.4f, FRONT}, {-0.3f, 0.1f, FRONT}, {0.25f, 0.1f, FRONT}}),
        Line(u"Line7$BV%", u"K1_2", u"", 7, 0.00625f, {0, 0, 1}, {}),
    };
}

// Each end has one core still inside the sheath and one drawn. The inner core goes by its bare id
// and has no track. The drawn one is named from the sheath, its id and the end, as in
// "Line20$Cable&32*0", starts at the end sphere "^0" or "^1", and its first track point is the
// first or last point of the sheath.
std::list<CCableData> SavedCables() {
    CCableData cable;
    cable.lineMain = Line(u"Line20$Cable&", u"", u"", 12, 0.009375f, {0.2f, 0.2f, 0.2f},
                          {{0.6f, -0.5f, FRONT}, {0.9f, -0.5f, FRONT}, {0.9f, -0.8f, FRONT}});
    cable.vecSub1 = {Line(u"31", u"", u"", 31, 0.00625f, {1, 0, 0}, {}),
                     Line(u"Line20$Cable&32*0", u"Line20$Cable&^0", u"R1_2", 32, 0.00625f, {0, 1, 0},
                          {{0.6f, -0.5f, FRONT}, {0.4f, -0.3f, FRONT}})};
    cable.vecSub2 = {Line(u"34", u"", u"", 34, 0.00625f, {0, 0, 0}, {}),
                     Line(u"Line20$Cable&33*1", u"Line20$Cable&^1", u"K1_1", 33, 0.00625f, {1, 1, 0},
                          {{0.9f, -0.8f, FRONT}, {0.7f, -0.8f, FRONT}})};
    // One of the two cores at each end is still inside. A restore draws an end sphere for an end
    // whose count is above zero.
    cable.nNumCountB = 1;
    cable.nNumCountE = 1;
    return {cable};
}

// Records compared through their text: a float read back from "%f" is the nearest float to the
// text, not the one that was written.
std::vector<std::u16string> Texts(const std::list<CLineData>& listWires, const std::list<CCableData>& listCables) {
    std::vector<std::u16string> vecTexts;
    for (const CLineData& wire : listWires) vecTexts.push_back(FormatLineRecord(wire));
    for (const CCableData& cable : listCables) vecTexts.push_back(FormatCableBlock(cable));
    return vecTexts;
}

// Wires come first whatever their place in the file, and cables get a prefix, so a wire and a
// cable of the same name can be told apart in the expected lists.
std::vector<std::u16string> Names(const std::list<CLineData>& listWires, const std::list<CCableData>& listCables) {
    std::vector<std::u16string> vecNames;
    for (const CLineData& wire : listWires) vecNames.push_back(wire.strLineName);
    for (const CCableData& cable : listCables) vecNames.push_back(u"cable " + cable.lineMain.strLineName);
    return vecNames;
}

// A null node or a failing call gives "?", so a missing node shows up in a compared list of names
// instead of ending the test run.
std::u16string NodeName(IVrmlNode* pNode) {
    ComBstr bstrName;
    if (!pNode || FAILED(pNode->GetName(bstrName.GetAddress()))) return u"?";
    return BstrToU16(bstrName);
}

std::vector<std::u16string> RootNames(IVrmlEngine* pEngine) {
    std::vector<std::u16string> vecNames;
    ComPtr<IVrmlNodeCollection> pRoot;
    LONG n = 0;
    if (FAILED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) || FAILED(pRoot->Count(&n))) return vecNames;
    // The root collection counts from 1, while the child list read in ChildNames counts from 0.
    // Mixing the two up would lose a node at one end.
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IVrmlNode> pNode;
        pRoot->Item(ComVariant(static_cast<int>(i)), pNode.ReleaseAndGetAddressOf());
        vecNames.push_back(NodeName(pNode.Get()));
    }
    return vecNames;
}

// Looks the node up by name; the pointer stays null if the root cannot be read. The result owns a
// reference, so a caller may pass Get() straight on: the temporary lives until the end of the full
// expression.
ComPtr<IVrmlNode> RootNode(IVrmlEngine* pEngine, const std::u16string& strName) {
    ComPtr<IVrmlNodeCollection> pRoot;
    ComPtr<IVrmlNode> pNode;
    if (SUCCEEDED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())))
        pRoot->Item(ComVariant(strName), pNode.ReleaseAndGetAddressOf());
    return pNode;
}

// Reads the children through the childrenNode field. A null node gives an empty list, so the
// result of RootNode can be passed in unchecked.
std::vector<std::u16string> ChildNames(IVrmlNode* pNode) {
    std::vector<std::u16string> vecNames;
    ComPtr<IVrmlMFNode> pList;
    LONG n = 0;
    if (!pNode || FAILED(g_FieldHelper.GetMFNode(u"childrenNode", pNode, pList.ReleaseAndGetAddressOf())) ||
        FAILED(pList->Count(&n)))
        return vecNames;
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IVrmlNode> pChild;
        pList->Item(i, pChild.ReleaseAndGetAddressOf());
        vecNames.push_back(NodeName(pChild.Get()));
    }
    return vecNames;
}

using Names16 = std::vector<std::u16string>;

// A connection manager on a fresh engine, with a host window, a recording user interface and a
// temp working folder.
class ConnectionFileTest : public ::testing::Test {
protected:
    // The code page is set before any file is read or written, as the object name 电源_1 has to go
    // through it and code page 936 can encode it. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        SetAnsiCodePage(936);
        pManage->Init(pEngine.Get(), host.Handle(), true, 30);
        ASSERT_TRUE(pManage->pWireLineProto);
    }
    // The code page is not held by the fixture and would carry over into later tests, so it is
    // reset here; TearDown also runs after a failed test.
    void TearDown() override { SetAnsiCodePage(0); }

    CConnectionManage& Manage() { return *pManage; }
    // Fills the lists only and makes no nodes. That is enough for saving, and a restore after it
    // meets records that have nothing in the scene.
    void UseSavedWiring() {
        pManage->listLine = SavedWires();
        pManage->listCable = SavedCables();
    }
    std::u16string Path(const std::string& strName) const { return folder.U16(strName); }
    std::string Raw(const std::string& strName) const { return ReadRaw(folder.Path(strName)); }
    void Write(const std::string& strName, const std::string& strBytes) const {
        WriteRaw(folder.Path(strName), strBytes);
    }
    std::string Fixture(const std::string& strName) const { return ReadRaw(FixturePath(strName)); }
    // Removes the nodes but leaves the manager's lists as they are, so its records then name nodes
    // that are gone.
    void EmptyScene() {
        ComPtr<IVrmlNodeCollection> pRoot;
        ASSERT_TRUE(SUCCEEDED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())));
        pRoot->RemoveAll();
    }
    // The texts of the boxes shown so far.
    Names16 Boxes() const {
        Names16 vecTexts;
        for (const CRecordedBox& box : ui->vecBoxes) vecTexts.push_back(box.strText);
        return vecTexts;
    }

    // Members are destroyed in reverse order, so the manager goes before the engine and the host
    // window it was initialised with, and the folder goes last.
    CTempFolder folder;
    CRecordingUiScope ui;
    CHostWindow host{[](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }};
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    std::unique_ptr<CConnectionManage> pManage = std::make_unique<CConnectionManage>();
};

}  // namespace

// ---- The record texts ----

TEST(ConnectionRecord, AWireIsOneLineOfKeyedFieldsThenItsTrackPoints) {
    // A point is written as "x,y,z;", and the next one starts with a bare colon. The first uses
    // the colon of the vecTrackPos key, so each point is one more pair of colon and semicolon
    // after the six pairs of the named fields.
    const CLineData wire =
        Line(u"Line12$WireLine%", u"R1_1", u"R2_3", 5, 0.04f, {0.9f, 0.1f, 0.1f}, {{0.1f, 0.2f, BACK}, {-1.5f, 2, 0}});
    EXPECT_EQ(FormatLineRecord(wire),
              u"strLineName:Line12$WireLine%;strObject1:R1_1;strObject2:R2_3;nId:5;fRadius:0.040000;"
              u"p3Color:0.900000,0.100000,0.100000;vecTrackPos:0.100000,0.200000,-0.099999;:-1.500000,2.000000,"
              u"0.000000;");
    // Without track points the key stands bare, with neither colon nor semicolon, which leaves
    // exactly six pairs.
    EXPECT_EQ(FormatLineRecord(CLineData()),
              u"strLineName:;strObject1:;strObject2:;nId:0;fRadius:0.040000;p3Color:0.900000,0.100000,0.100000;"
              u"vecTrackPos");
}

// The first core list ends at CableSub1End and the second, empty here, at nNumCountB:, so it has
// no marker of its own. The counts are written as they stand, 2 and 3 beside a single core; they
// are limited to the lists only when a file is parsed. The last line has no line end.
TEST(ConnectionRecord, ACableIsTenLinesAroundItsCoreRecords) {
    CCableData cable;
    cable.lineMain = Line(u"C&", u"", u"", 12, 0.01f, {0, 0, 0}, {});
    cable.vecSub1 = {Line(u"7", u"", u"", 7, 0.005f, {1, 0, 0}, {})};
    cable.nNumCountB = 2;
    cable.nNumCountE = 3;
    const std::u16string strCore =
        u"strLineName:7;strObject1:;strObject2:;nId:7;fRadius:0.005000;p3Color:1.000000,0.000000,0.000000;"
        u"vecTrackPos";
    EXPECT_EQ(FormatCableBlock(cable),
              u"CableBegin:\n"
              u"strLineName:C&;strObject1:;strObject2:;nId:12;fRadius:0.010000;p3Color:0.000000,0.000000,0.000000;"
              u"vecTrackPos\n" +
                  strCore +
                  u"\n"
                  u"CableSub1End\n"
                  u"nNumCountB:\n"
                  u"2\n"
                  u"nNumCountE:\n"
                  u"3\n"
                  u"CableEnd");
}

TEST(ConnectionRecord, FieldsAreTheTextsBetweenTheKthColonAndTheKthSemicolon) {
    // The lists start with a stale 99 to show that ListFieldDelimiters empties them before it
    // fills them.
    std::vector<std::size_t> vecColons{99}, vecSemicolons{99};
    ListFieldDelimiters(u"a:b;c:d;e", vecColons, vecSemicolons);
    EXPECT_EQ(vecColons, (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(vecSemicolons, (std::vector<std::size_t>{3, 7}));
    ListFieldDelimiters(u"::;", vecColons, vecSemicolons);  // the colons and semicolons pair up by count
    EXPECT_EQ(vecColons, (std::vector<std::size_t>{0}));
    EXPECT_EQ(vecSemicolons, (std::vector<std::size_t>{2}));

    // Keys are not looked at, only positions: the first six pairs are the named fields, and each
    // pair after them is a track point. In ":1,2;:7" the 7 has no closing semicolon, so it makes
    // no pair and only {1, 2, 0} is read. Numbers stop at the first character that does not fit,
    // so "  42x" reads 42, and an empty or unreadable one reads 0.
    const struct {
        const char16_t* pszText;
        bool bRead;
        const char16_t* pszName;
        int nId;
        float fRadius;
        CPoint3 p3Color;
        std::vector<CPoint3> vecTrack;
    } cases[] = {
        {u"k:N;k:A;k:B;k:  42x;k: 0.5e1;k:0.1,0.2,0.3;vecTrackPos:1,2,3;:4,5,6;",
         true,
         u"N",
         42,
         5.0f,
         {0.1f, 0.2f, 0.3f},
         {{1, 2, 3}, {4, 5, 6}}},
        {u"k:N;k:;k:;k:x;k:;k:;vecTrackPos", true, u"N", 0, 0, {0, 0, 0}, {}},
        {u"k:N;k:;k:;k:1;k:1;k:0.5;:1,2;:7", true, u"N", 1, 1, {0.5f, 0, 0}, {{1, 2, 0}}},  // missing commas read 0
        {u"k:N;k:;k:;k:1;k:1;vecTrackPos", false, u"", 0, 0.04f, {0.9f, 0.1f, 0.1f}, {}},   // five pairs
        {u"", false, u"", 0, 0.04f, {0.9f, 0.1f, 0.1f}, {}},
        {u"Device:R1;-0.35;0.2;0.12;TRUE;resistor.wrl;1;", false, u"", 0, 0.04f, {0.9f, 0.1f, 0.1f}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.pszText));
        // The record starts with stale values in each field. Where the text has fewer than six
        // pairs the expected values are the defaults of CLineData, so the parser resets the record
        // and keeps nothing of the text, not even the name it could have read.
        CLineData line = Line(u"stale", u"x", u"y", 9, 9, {9, 9, 9}, {{9, 9, 9}});
        EXPECT_EQ(ParseLineRecord(c.pszText, line), c.bRead);
        EXPECT_EQ(line.strLineName, c.pszName);
        EXPECT_EQ(line.nId, c.nId);
        EXPECT_FLOAT_EQ(line.fRadius, c.fRadius);
        EXPECT_EQ(line.p3Color, c.p3Color);
        EXPECT_EQ(line.vecTrackPos, c.vecTrack);
    }
    // Blanks around a number are skipped, and a fourth number is ignored.
    EXPECT_EQ(ParseVec3(u" 1.5 , -2,3,4"), (CPoint3{1.5f, -2, 3}));
}

// Names are compared exactly, so "w%" is free while "W%" is taken. Wires and cables share one set
// of names, since both become root nodes that are looked up by name.
TEST(ConnectionRecord, NamesInUseAreWireNamesAndCableMainNames) {
    std::list<CLineData> listWires{Line(u"W%", u"", u"", 0, 0, {}, {})};
    std::list<CCableData> listCables(1);
    listCables.front().lineMain.strLineName = u"C&";
    listCables.front().vecSub1 = {Line(u"C&1*0", u"", u"", 0, 0, {}, {})};
    EXPECT_TRUE(IsLineNameUsed(listWires, listCables, u"W%"));
    EXPECT_TRUE(IsLineNameUsed(listWires, listCables, u"C&"));
    EXPECT_FALSE(IsLineNameUsed(listWires, listCables, u"C&1*0"));  // cores are not looked at
    EXPECT_FALSE(IsLineNameUsed(listWires, listCables, u"w%"));
}

// The number stands between the first four characters and the "$", and the counter becomes the
// larger of its old value and that number plus one. "Line12$WireLine%" gives 13 from 0 or 12 but
// leaves 40 alone, and "Line-4$%" gives -3, which is below 0 and changes nothing. A counter below
// a loaded number could hand out a name already in use.
TEST(ConnectionRecord, TheLineCounterStaysAboveEveryLoadedNumber) {
    const struct {
        const char16_t* pszName;
        int nBefore;
        int nAfter;
    } cases[] = {
        {u"Line12$WireLine%", 0, 13},
        {u"Line12$WireLine%", 12, 13},
        {u"Line12$WireLine%", 13, 13},
        {u"Line12$WireLine%", 40, 40},
        {u"Line20$Cable&", 3, 21},
        {u"Line$%", 0, 1},  // no number reads as 0
        {u"Line7%", 5, 5},  // no "$" reads as 0
        {u"Lin$", 0, 1},
        {u"Li", 0, 1},
        {u"", 2, 2},
        {u"Line-4$%", 0, 0},
        {u"Line2147483646$%", 0, INT_MAX},
        {u"Line2147483647$%", 7, INT_MAX},  // saturates instead of overflowing
        {u"Line99999999999999$%", 7, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U16ToUtf8(c.pszName) + " from " + std::to_string(c.nBefore));
        int nCounter = c.nBefore;
        UpdateLineCounter(c.pszName, nCounter);
        EXPECT_EQ(nCounter, c.nAfter);
    }
}

// ---- Writing ----

TEST_F(ConnectionFileTest, TheWiringIsWrittenByteForByteAsTheHandWrittenFile) {
    // Saving works from the lists alone, so no node is needed in the scene. It also shows no box,
    // unlike a restore; the caller has only the return value to go by.
    UseSavedWiring();
    EXPECT_TRUE(Manage().SaveConnectionFile(Path("c.txt"), false));
    EXPECT_EQ(Raw("c.txt"), Fixture("connection-saved.txt"));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// The second argument picks the mode: true adds the wiring behind what the file holds, here the
// assembly lines, and false replaces the old contents. Both write the same wiring text.
TEST_F(ConnectionFileTest, AppendingFollowsTheAssemblyLinesAndReplacingStartsAfresh) {
    const std::string strAssembly =
        "Device:R1;-0.35;0.2;0.12;TRUE;resistor.wrl;1;\r\nDevice:K1;0.4;-0.1;0.12;FALSE;relay.wrl;0;\r\n"
        "Schweisspunkt:R1_1;-0.42;0.2;0.12;\r\nSchweisspunkt:;0.1;0.3;-0.08;\r\n";
    Write("save.txt", strAssembly);
    Write("conn.txt", "old contents\r\n");
    UseSavedWiring();
    EXPECT_TRUE(Manage().SaveConnectionFile(Path("save.txt"), true));
    EXPECT_EQ(Raw("save.txt"), Fixture("connection-after-assembly.txt"));
    EXPECT_TRUE(Manage().SaveConnectionFile(Path("conn.txt"), false));
    EXPECT_EQ(Raw("conn.txt"), Fixture("connection-saved.txt"));

    // Nothing to write: "w" leaves an empty file, "a" leaves the file as it was.
    Manage().listLine.clear();
    Manage().listCable.clear();
    EXPECT_TRUE(Manage().SaveConnectionFile(Path("conn.txt"), false));
    EXPECT_EQ(Raw("conn.txt"), "");
    // The first save appended the wiring to this file, so it is set back to the bare assembly
    // lines before the empty append.
    Write("save.txt", strAssembly);
    EXPECT_TRUE(Manage().SaveConnectionFile(Path("save.txt"), true));
    EXPECT_EQ(Raw("save.txt"), strAssembly);
}

// Saving does not create missing folders, and the folder stays empty after the failed attempt.
TEST_F(ConnectionFileTest, AWriteThatFailsReturnsFalse) {
    UseSavedWiring();
    EXPECT_FALSE(Manage().SaveConnectionFile(Path("no-such-folder/c.txt"), false));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
    // Not every system has this device. Opening it succeeds and the write fails, at the latest
    // when buffered bytes are flushed, so a save that looks only at the open would report success
    // here.
    if (FileExists(u"/dev/full")) {
        EXPECT_FALSE(Manage().SaveConnectionFile(u"/dev/full", true));  // opens, but has no room
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// With a decimal comma, 0.1 would be written as "0,1" and could no longer be told from the commas
// between the components of a point or colour.
TEST_F(ConnectionFileTest, NumbersAreWrittenAndReadWithAPointUnderADecimalCommaLocale) {
    // Copied into a string, because a later setlocale call may overwrite the text this pointer
    // leads to.
    const std::string strSaved = std::setlocale(LC_ALL, nullptr);
    const char* pszComma = nullptr;
    for (const char* pszName : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, pszName) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            pszComma = pszName;
            break;
        }
    }
    if (!pszComma) {
        // An attempt in the loop may have switched to a locale without a decimal comma, so the old
        // one is put back on this path too.
        std::setlocale(LC_ALL, strSaved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    UseSavedWiring();
    const bool bWritten = Manage().SaveConnectionFile(Path("c.txt"), false);
    std::list<CLineData> listWires;
    std::list<CCableData> listCables;
    const bool bRead = ParseConnectionFile(listWires, listCables, Path("c.txt"));
    // The locale goes back before the first check, so the comparisons and any failure output run
    // under the usual one. That is why both results are held in variables first.
    std::setlocale(LC_ALL, strSaved.c_str());
    EXPECT_TRUE(bWritten);
    EXPECT_TRUE(bRead);
    EXPECT_EQ(Raw("c.txt"), Fixture("connection-saved.txt"));
    EXPECT_EQ(Texts(listWires, listCables), Texts(SavedWires(), SavedCables()));
}

// ---- Reading ----

TEST_F(ConnectionFileTest, TheHandWrittenFileRebuildsTheWiringInAFreshScene) {
    // Starts from empty lists and an empty scene, so whatever is found afterwards came from the
    // file.
    Manage().ReadConnectionFile(Utf8ToU16(FixturePath("connection-saved.txt")));

    EXPECT_EQ(Texts(Manage().listLine, Manage().listCable), Texts(SavedWires(), SavedCables()));
    EXPECT_EQ(Manage().listLine.front().strObject1, u"R1_1");
    EXPECT_EQ((++Manage().listLine.begin())->strObject1, u"电源_1");
    // The highest number is the cable's 20, above the wires' 12, 3 and 7, so the counter stands at
    // 21.
    EXPECT_EQ(Manage().nLineCount, 21);
    // Wires and the sheath in the root (the wire without track has no node), the end spheres
    // of both ends that still hold cores.
    EXPECT_EQ(RootNames(pEngine.Get()),
              (Names16{u"Line12$WireLine%", u"Line3$%", u"Line20$Cable&", u"Line20$Cable&^0", u"Line20$Cable&^1"}));
    // This wire is joined to an object at both ends and has both sleeves. A core drawn out of the
    // sheath, checked further down, has only Wrap2, at its far end.
    EXPECT_EQ(ChildNames(RootNode(pEngine.Get(), u"Line12$WireLine%").Get()), (Names16{u"Wrap1", u"Wrap2"}));
    // The drawn cores hang under the sheath, each with its end sleeve; cores still inside have no track.
    ComPtr<IVrmlNode> pSheath = RootNode(pEngine.Get(), u"Line20$Cable&");
    EXPECT_EQ(ChildNames(pSheath.Get()), (Names16{u"Line20$Cable&32*0", u"Line20$Cable&33*1"}));
    ComPtr<IVrmlMFNode> pCores;
    ASSERT_TRUE(SUCCEEDED(g_FieldHelper.GetMFNode(u"childrenNode", pSheath.Get(), pCores.ReleaseAndGetAddressOf())));
    ComPtr<IVrmlNode> pCore;
    ASSERT_TRUE(SUCCEEDED(pCores->Item(0, pCore.ReleaseAndGetAddressOf())));
    EXPECT_EQ(ChildNames(pCore.Get()), (Names16{u"Wrap2"}));

    ASSERT_EQ(ui->vecBoxes.size(), 1u);
    EXPECT_EQ(ui->vecBoxes[0].strText, u"加载成功！");
    EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u""));
    EXPECT_EQ(ui->vecBoxes[0].uType, MB_OK);
    EXPECT_EQ(ui->vecBoxes[0].hwndOwner, host.Handle());
}

// The first restore meets records without nodes, the second one records with nodes. Any drift in
// the numbers, the order or the names over a round trip would show up as a difference in the
// bytes.
TEST_F(ConnectionFileTest, SaveRestoreSaveIsByteIdenticalAlsoAfterASecondRestore) {
    UseSavedWiring();
    ASSERT_TRUE(Manage().SaveConnectionFile(Path("1.txt"), false));
    Manage().ReadConnectionFile(Path("1.txt"));
    ASSERT_TRUE(Manage().SaveConnectionFile(Path("2.txt"), false));
    Manage().ReadConnectionFile(Path("2.txt"));
    ASSERT_TRUE(Manage().SaveConnectionFile(Path("3.txt"), false));

    EXPECT_EQ(Raw("1.txt"), Fixture("connection-saved.txt"));
    EXPECT_EQ(Raw("2.txt"), Raw("1.txt"));
    EXPECT_EQ(Raw("3.txt"), Raw("1.txt"));
    // Each name is there once, so the second restore removed the nodes of the first before it drew
    // its own.
    EXPECT_EQ(RootNames(pEngine.Get()),
              (Names16{u"Line12$WireLine%", u"Line3$%", u"Line20$Cable&", u"Line20$Cable&^0", u"Line20$Cable&^1"}));
    EXPECT_EQ(Boxes(), (Names16{u"加载成功！", u"加载成功！"}));
}

TEST_F(ConnectionFileTest, ARestoreReplacesExistingWiringWhetherTheSceneWasEmptiedOrNot) {
    for (bool bEmptied : {true, false}) {
        SCOPED_TRACE(bEmptied ? "the control emptied the scene" : "the old nodes are still there");
        // The old manager is replaced before the old engine, so it is gone before the engine it
        // was using. The recorder is shared by both passes, which is why its boxes are cleared.
        pManage = std::make_unique<CConnectionManage>();
        pEngine = CreateVrmlEngine();
        pManage->Init(pEngine.Get(), host.Handle(), true, 30);
        ui->vecBoxes.clear();
        // Old wiring, in the scene as a restore leaves it.
        Manage().ReadConnectionFile(Utf8ToU16(FixturePath("connection-after-assembly.txt")));
        Write("new.txt",
              "strLineName:Line40$%;strObject1:A_1;strObject2:B_1;nId:0;fRadius:0.040000;"
              "p3Color:0.900000,0.100000,0.100000;vecTrackPos:0.0,0.0,-0.099999;:1.0,0.0,-0.099999;\r\n");
        // The records now name nodes that no longer exist. The restore has to take such a node as
        // already removed and carry on, instead of giving up on the old wiring.
        if (bEmptied) EmptyScene();

        Manage().ReadConnectionFile(Path("new.txt"));
        EXPECT_EQ(Names(Manage().listLine, Manage().listCable), (Names16{u"Line40$%"}));
        EXPECT_EQ(RootNames(pEngine.Get()), (Names16{u"Line40$%"}));
        // The old wiring had raised the counter to 21; Line40 lifts it to 40 + 1 = 41.
        EXPECT_EQ(Manage().nLineCount, 41);
        EXPECT_EQ(Boxes(), (Names16{u"加载成功！", u"加载成功！"}));
    }
}

// pCurLine points into the lists that a restore empties, so it would dangle if the routing were
// not ended first. Both the wire and the core state are tried.
TEST_F(ConnectionFileTest, ARestoreWhileALineIsDrawnEndsTheRoutingFirst) {
    Manage().ReadConnectionFile(Utf8ToU16(FixturePath("connection-saved.txt")));
    for (int nState : {LINESTATE_DRAW_LINE, LINESTATE_DRAW_CORE}) {
        SCOPED_TRACE(nState);
        // The reference is taken anew in each pass, because the restore at the end of a pass
        // replaces the list elements. In the core state it is the drawn core 32, the last of the
        // first end.
        CLineData& drawn =
            nState == LINESTATE_DRAW_LINE ? Manage().listLine.front() : Manage().listCable.front().vecSub1.back();
        Manage().pCurLine = &drawn;
        Manage().pCurNode = RootNode(pEngine.Get(), u"Line12$WireLine%");
        Manage().nLineState = nState;
        Manage().bCornerMode = true;

        Manage().ReadConnectionFile(Utf8ToU16(FixturePath("connection-saved.txt")));
        EXPECT_EQ(Manage().nLineState, LINESTATE_IDLE);
        EXPECT_EQ(Manage().pCurLine, nullptr);
        EXPECT_FALSE(Manage().pCurNode);
        EXPECT_FALSE(Manage().bCornerMode);
        EXPECT_EQ(Texts(Manage().listLine, Manage().listCable), Texts(SavedWires(), SavedCables()));
    }
}

// The old wiring is removed before the file is opened, so a missing file leaves neither records
// nor nodes behind. A caller can't count on a failed restore keeping what was there.
TEST_F(ConnectionFileTest, AFileThatCannotBeOpenedRemovesTheOldWiringAndSaysSo) {
    Manage().ReadConnectionFile(Utf8ToU16(FixturePath("connection-saved.txt")));
    Manage().ReadConnectionFile(Path("missing.txt"));
    EXPECT_TRUE(Manage().listLine.empty());
    EXPECT_TRUE(Manage().listCable.empty());
    EXPECT_EQ(RootNames(pEngine.Get()), Names16{});
    // The first box is the success message of the restore that set the test up, so the failure is
    // the second.
    ASSERT_EQ(ui->vecBoxes.size(), 2u);
    EXPECT_EQ(ui->vecBoxes[1].strText, u"加载失败！");
    EXPECT_EQ(ui->vecBoxes[1].caption, Caption(u""));
    EXPECT_EQ(ui->vecBoxes[1].uType, MB_OK);
    EXPECT_EQ(ui->vecBoxes[1].hwndOwner, host.Handle());

    Write("empty.txt", "");
    Manage().ReadConnectionFile(Path("empty.txt"));
    EXPECT_EQ(ui->vecBoxes.back().strText, u"加载成功！");  // read, and nothing in it
}

// Wires are removed from the back: Line3 and Line7 are gone, while Line12 keeps its record because
// its node is still in the scene. Stopping here keeps the lists and the scene in step, and the
// caller gets neither the success nor the failure box.
TEST_F(ConnectionFileTest, ARemovalThatTheEngineRefusesEndsTheRestoreSilently) {
    Manage().ReadConnectionFile(Utf8ToU16(FixturePath("connection-saved.txt")));
    ui->vecBoxes.clear();
    // With these arguments the first removal goes through and the next one fails, which stops the
    // restore halfway through the wires.
    VrmlTestFailCall(pEngine.Get(), u"IVrmlNodeCollection::Remove", E_FAIL, -1, 1);
    Write("new.txt", "strLineName:Line40$%;strObject1:;strObject2:;nId:0;fRadius:0;p3Color:0,0,0;vecTrackPos\r\n");

    Manage().ReadConnectionFile(Path("new.txt"));
    // The failure is lifted before the checks so that it can't reach later calls on the engine.
    VrmlTestClearFailures(pEngine.Get());
    // The last wire went; the second removal failed on a node still there, so the rest stays
    // and the file is not read.
    EXPECT_EQ(Names(Manage().listLine, Manage().listCable), (Names16{u"Line12$WireLine%", u"cable Line20$Cable&"}));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ConnectionFileTest, DamagedLinesAndBlocksLoseOnlyThemselves) {
    const std::string strWire =
        "strLineName:W1$%;strObject1:;strObject2:;nId:0;fRadius:0.04;p3Color:1,0,0;vecTrackPos:0,0,0;:1,0,0;";
    const std::string strWire2 =
        "strLineName:W2$%;strObject1:;strObject2:;nId:0;fRadius:0.04;p3Color:1,0,0;vecTrackPos:0,0,0;:1,0,0;";
    // A complete record of six pairs without a track. With an empty name it still parses as a
    // record, so the case that uses it shows that the file reader drops nameless wires itself.
    auto rec = [](const std::string& strName) {
        return "strLineName:" + strName + ";strObject1:;strObject2:;nId:0;fRadius:0.04;p3Color:1,0,0;vecTrackPos";
    };
    // Opens a block and leaves the closing lines to the caller, so that a case can cut it off at
    // any point.
    auto block = [&](const std::string& strName, const std::string& strInside) {
        return "CableBegin:\r\n" + rec(strName) + "\r\n" + strInside;
    };
    const std::string strCounts = "nNumCountB:\r\n1\r\nnNumCountE:\r\n1\r\nCableEnd\r\n";
    // A block counts once both counts are read, even without CableEnd; if the file ends earlier,
    // the whole cable is dropped. A new CableBegin: gives up the unfinished block and starts its
    // own, and a CableEnd inside the first core list ends the damaged block so that the wire after
    // it is read. Of two records with the same name the first stays, also between wires and
    // cables.
    const struct {
        const char* pszWhy;
        std::string strFile;
        Names16 vecNames;
    } cases[] = {
        {"five field pairs",
         "strLineName:A;strObject1:;strObject2:;nId:0;fRadius:0.04;vecTrackPos\r\n" + strWire + "\r\n",
         {u"W1$%"}},
        {"an empty line and a line of blanks", "\r\n   \r\n" + strWire + "\r\n", {u"W1$%"}},
        {"the record an older reader left", rec("") + "\r\n" + strWire + "\r\n", {u"W1$%"}},
        {"a wire named twice", strWire + "\r\n" + strWire + "\r\n", {u"W1$%"}},
        {"a cable named as an earlier wire",
         strWire + "\r\n" + block("W1$%", "CableSub1End\r\n" + strCounts),
         {u"W1$%"}},
        {"a wire named as an earlier cable",
         block("W1$%", "CableSub1End\r\n" + strCounts) + strWire + "\r\n",
         {u"cable W1$%"}},
        {"the file ends right after CableBegin:", strWire + "\r\nCableBegin:\r\n", {u"W1$%"}},
        {"the file ends in the first core list", strWire + "\r\n" + block("C&", rec("1") + "\r\n"), {u"W1$%"}},
        {"the file ends in the second core list",
         strWire + "\r\n" + block("C&", "CableSub1End\r\n" + rec("2")),
         {u"W1$%"}},
        {"the file ends in the counts",
         strWire + "\r\n" + block("C&", "CableSub1End\r\nnNumCountB:\r\n1\r\n"),
         {u"W1$%"}},
        {"the file ends before CableEnd",
         block("C&", "CableSub1End\r\nnNumCountB:\r\n0\r\nnNumCountE:\r\n0\r\n"),
         {u"cable C&"}},
        {"a block without CableSub1End before a wire and a cable",
         block("C1&", rec("1") + "\r\n" + strCounts) + strWire + "\r\n" + block("C2&", "CableSub1End\r\n" + strCounts),
         {u"W1$%", u"cable C2&"}},
        {"a block cut short by the next block",
         block("C1&", rec("1") + "\r\n") + block("C2&", "CableSub1End\r\n" + strCounts),
         {u"cable C2&"}},
        {"a block whose counts give way to the next block",
         block("C1&", "CableSub1End\r\nnNumCountB:\r\n") + block("C2&", "CableSub1End\r\n" + strCounts),
         {u"cable C2&"}},
        {"a block whose main record is damaged",
         "CableBegin:\r\nstrLineName:C1&;vecTrackPos\r\nCableSub1End\r\n" + strCounts + strWire2 + "\r\n",
         {u"W2$%"}},
        {"the assembly file's lines",
         "Device:R1;0.5;0.2;0.12;TRUE;r.wrl;1;\r\nSchweisspunkt:R1_1;0.1;0.2;0.12;\r\n" + strWire + "\r\n",
         {u"W1$%"}},
        {"lines ended by LF alone", strWire + "\n" + strWire2 + "\n", {u"W1$%", u"W2$%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        Write("d.txt", c.strFile);
        std::list<CLineData> listWires;
        std::list<CCableData> listCables;
        // Damage inside the file does not make the parser fail; the result is true in each case
        // and the loss shows only in the lists.
        EXPECT_TRUE(ParseConnectionFile(listWires, listCables, Path("d.txt")));
        EXPECT_EQ(Names(listWires, listCables), c.vecNames);
    }
}

// Counts are limited to the range from 0 to the number of cores actually read. A count of 2 beside
// one core gives 1, -1 gives 0, and text that is no number gives 0. Damaged core records are
// dropped before that: with two core lines of which one is broken, a count of 2 becomes 1.
TEST_F(ConnectionFileTest, CoreCountsAreClampedToTheCoreListsAndDamagedCoresSkipped) {
    const std::string strCore = "strLineName:7;strObject1:;strObject2:;nId:7;fRadius:0.005;p3Color:1,0,0;vecTrackPos";
    const struct {
        const char* pszWhy;
        std::string strSub1, strSub2, strCountB, strCountE;
        std::size_t nSub1, nSub2;
        int nCountB, nCountE;
    } cases[] = {
        {"counts within the lists", strCore + "\r\n" + strCore + "\r\n", strCore + "\r\n", "2", "1", 2, 1, 2, 1},
        {"counts beyond the lists", strCore + "\r\n", "", "2", "3", 1, 0, 1, 0},
        {"negative counts", strCore + "\r\n", strCore + "\r\n", "-1", "-2147483648", 1, 1, 0, 0},
        {"counts that are no numbers", strCore + "\r\n", "", "x", "", 1, 0, 0, 0},
        {"a damaged core record", "strLineName:7;nId:7\r\n" + strCore + "\r\n", "", "2", "0", 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        Write("c.txt",
              "CableBegin:\r\nstrLineName:C&;strObject1:;strObject2:;nId:0;fRadius:0.01;p3Color:0,0,0;"
              "vecTrackPos\r\n" +
                  c.strSub1 + "CableSub1End\r\n" + c.strSub2 + "nNumCountB:\r\n" + c.strCountB + "\r\nnNumCountE:\r\n" +
                  c.strCountE + "\r\nCableEnd\r\n");
        std::list<CLineData> listWires;
        std::list<CCableData> listCables;
        ASSERT_TRUE(ParseConnectionFile(listWires, listCables, Path("c.txt")));
        ASSERT_EQ(listCables.size(), 1u);
        EXPECT_EQ(listCables.front().vecSub1.size(), c.nSub1);
        EXPECT_EQ(listCables.front().vecSub2.size(), c.nSub2);
        EXPECT_EQ(listCables.front().nNumCountB, c.nCountB);
        EXPECT_EQ(listCables.front().nNumCountE, c.nCountE);
    }
}

TEST_F(ConnectionFileTest, LinesOfAnyLengthAreReadWhole) {
    // A line of exactly n characters: a wire whose start object's name fills it up.
    auto line = [](const std::string& strName, std::size_t nLength) {
        const std::string strHead = "strLineName:" + strName + ";strObject1:";
        const std::string strTail =
            ";strObject2:;nId:0;fRadius:0.040000;p3Color:0.900000,0.100000,0.100000;vecTrackPos:0.000000,0.000000,"
            "-0.099999;:1.000000,0.000000,-0.099999;";
        // The length has to cover head and tail, as the subtraction is unsigned and would wrap.
        // The shortest line asked for is 200 characters: "Last$%" needs 30 for the head and 140
        // for the tail, which leaves 30 to fill.
        return strHead + std::string(nLength - strHead.size() - strTail.size(), 'x') + strTail;
    };
    // One below, at and just above 100000 characters, then ten times that, so a reader with a line
    // buffer of a fixed round size would split one of them.
    const std::size_t anLengths[] = {99999, 100000, 100001, 1000000};
    std::string strFile;
    Names16 vecNames;
    for (std::size_t n : anLengths) {
        const std::string strName = "L" + std::to_string(n) + "$%";
        ASSERT_EQ(line(strName, n).size(), n);
        strFile += line(strName, n) + "\r\n";
        vecNames.push_back(Utf8ToU16(strName));
    }
    // A short line after the long ones shows that the reader is still in step with the line ends.
    strFile += line("Last$%", 200) + "\r\n";
    vecNames.push_back(u"Last$%");
    Write("long.txt", strFile);

    Manage().ReadConnectionFile(Path("long.txt"));
    EXPECT_EQ(Names(Manage().listLine, Manage().listCable), vecNames);
    EXPECT_EQ(RootNames(pEngine.Get()), vecNames);
    // The track points stand at the very end of a line, so they are the first thing lost if it is
    // cut.
    EXPECT_EQ(Manage().listLine.back().vecTrackPos.size(), 2u);
    ASSERT_TRUE(Manage().SaveConnectionFile(Path("again.txt"), false));
    // Saving again gives the same bytes, so nothing of the filler names was lost, and lines end in
    // CR LF as in the input.
    EXPECT_EQ(Raw("again.txt"), strFile);
}

// VRML identifiers can't start with a digit or contain blanks, quotes, braces or "#". The end
// spheres are named after the cable, so for such a name they are left out, while the sheath node,
// the record and both counts stay as they were loaded.
TEST_F(ConnectionFileTest, ACableNameThatIsNoVrmlIdentifierGetsNoEndSpheres) {
    const char* const apszNames[] = {"C& Transform {} DEF X", "C&{", "1C&", "C&\"", "C&#"};
    for (const char* pszName : apszNames) {
        SCOPED_TRACE(pszName);
        const std::string strCore =
            "strLineName:k;strObject1:;strObject2:;nId:0;fRadius:0.01;p3Color:0,0,0;vecTrackPos\r\n";
        Write("c.txt", std::string("CableBegin:\r\nstrLineName:") + pszName +
                           ";strObject1:;strObject2:;nId:0;fRadius:0.01;p3Color:0,0,0;vecTrackPos:0,0,0.12;:1,0,0.12;"
                           "\r\n" +
                           strCore + "CableSub1End\r\n" + strCore +
                           "nNumCountB:\r\n1\r\nnNumCountE:\r\n1\r\nCableEnd\r\n");
        Manage().ReadConnectionFile(Path("c.txt"));
        ASSERT_EQ(Manage().listCable.size(), 1u);
        EXPECT_EQ(Manage().listCable.front().lineMain.strLineName, Utf8ToU16(pszName));
        EXPECT_EQ(Manage().listCable.front().nNumCountB, 1);
        EXPECT_EQ(Manage().listCable.front().nNumCountE, 1);
        EXPECT_EQ(RootNames(pEngine.Get()), (Names16{Utf8ToU16(pszName)}));
        // Clears the sheath so that the next pass starts without it; the record stays in the list
        // until the next restore removes it.
        EmptyScene();
    }
    // A name that is one gets them.
    Write("ok.txt",
          "CableBegin:\r\nstrLineName:C&;strObject1:;strObject2:;nId:0;fRadius:0.01;p3Color:0,0,0;"
          "vecTrackPos:0,0,0.12;:1,0,0.12;\r\nstrLineName:k;strObject1:;strObject2:;nId:0;fRadius:0.01;"
          "p3Color:0,0,0;vecTrackPos\r\nCableSub1End\r\nnNumCountB:\r\n1\r\nnNumCountE:\r\n0\r\n"
          "CableEnd\r\n");
    // The first count is 1 and the second 0, so only the "^0" sphere is made; an end without cores
    // inside gets none.
    Manage().ReadConnectionFile(Path("ok.txt"));
    EXPECT_EQ(RootNames(pEngine.Get()), (Names16{u"C&", u"C&^0"}));
}
