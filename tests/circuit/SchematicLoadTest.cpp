// Loading a schematic file: records, pin references, required connections, host messages, pin
// groups, equivalences and what each outcome leaves in the lists, also on a reload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "AllocationFailure.h"
#include "SchematicTestSupport.h"
#include "circuit/SchematicHost.h"
#include "platform/win/RecordingUserInterface.h"
#include "tests/platform/FifoTestSupport.h"

using Lines = std::vector<std::u16string>;
using Ints = std::vector<std::int32_t>;
using Names = std::vector<std::u16string>;

namespace {

const std::u16string FIXTURE = u"small_schematic.txt";

Lines FixtureLines() {
    auto lines = ReadTextLines(TestDataFolder() + FIXTURE, TextEncoding::Ansi);
    EXPECT_TRUE(lines.has_value());
    return lines.value_or(Lines{});
}

// The fixture with one line put in just before the end of the element section.
Lines FixtureWith(const std::u16string& extra) {
    Lines lines = FixtureLines();
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (*it == u"<ElectricElementArray_End>") {
            // The insert may move the lines in memory and leave the iterator dangling, so the loop
            // has to end here. Placed before the end marker, the extra line comes after the four
            // elements, and an element key in it concerns the last of them.
            lines.insert(it, extra);
            break;
        }
    return lines;
}

void ExpectFixtureLoaded(const CSchematicHost& host) {
    EXPECT_EQ(host.vecTouchPoints.size(), 12u);
    EXPECT_EQ(host.vecLines.size(), 9u);
    ASSERT_EQ(host.vecElements.size(), 4u);
    // A reference is written as element name, underscore and pin position from 1. K1_2 is not
    // there because that pin has no touch point.
    EXPECT_EQ(Texts(host.vecConnectPoints), (Names{u"R1_1", u"R1_2", u"R2_1", u"R2_2", u"K1_1", u"K1_3", u"HL1_1", u"HL1_2"}));
    // Each net gives all pairs of its pins: the net of three pins gives 3 and the two nets of two
    // pins 1 each, 5 in all.
    EXPECT_EQ(Texts(host.vecSchematicConnections),
              (Names{u"R1_1-R2_1", u"R1_1-K1_1", u"R2_1-K1_1", u"R1_2-HL1_1", u"R2_2-HL1_2"}));
    ASSERT_EQ(host.vecSchematicGroups.size(), 3u);
    EXPECT_EQ(Texts(host.vecSchematicGroups[0]), (Names{u"R1_1", u"R2_1", u"K1_1"}));
    EXPECT_EQ(Texts(host.vecSchematicGroups[1]), (Names{u"R1_2", u"HL1_1"}));
    EXPECT_EQ(Texts(host.vecSchematicGroups[2]), (Names{u"R2_2", u"HL1_2"}));
    // These compare pointers: the saved lists hold the very records of the load, not copies of
    // them.
    EXPECT_EQ(host.vecSavedElements, host.vecElements);
    EXPECT_EQ(host.vecSavedLines, host.vecLines);
    EXPECT_EQ(host.vecSavedTouchPoints, host.vecTouchPoints);
}

// Checks lists that a load fills only once the text has been accepted. The raw lines, the records,
// the special elements and the Abstract entries are left out, because a rejected text keeps what
// was read up to the bad line; callers check those themselves.
void ExpectEmptyAfterLoading(const CSchematicHost& host) {
    EXPECT_TRUE(host.vecConnectPoints.empty());
    EXPECT_TRUE(host.vecSchematicConnections.empty());
    EXPECT_TRUE(host.vecSchematicGroups.empty());
    EXPECT_TRUE(host.vecPropertyElements.empty());
    EXPECT_TRUE(host.vecSavedTouchPoints.empty());
    EXPECT_TRUE(host.vecSavedLines.empty());
    EXPECT_TRUE(host.vecSavedElements.empty());
}

class SchematicLoadTest : public ::testing::Test {
protected:
    SchematicLoadTest() {
        host.hHostWnd = window.Handle();
        host.bstrCurPath = ComBstr(folder.Folder());
        host.strFileName = u"schematic.txt";
    }
    // Writes into the temporary folder whatever bstrCurPath says, so the path must point there, or
    // the load would look for the file elsewhere.
    void LoadLines(const Lines& lines) {
        folder.Write(host.strFileName, lines);
        host.LoadSchematic();
    }
    // Leaves the host with the temporary folder and "schematic.txt" again, so a test that wants
    // another file name must set it after this call, not before.
    void LoadFixture() {
        host.bstrCurPath = ComBstr(TestDataFolder());
        host.strFileName = FIXTURE;
        host.LoadSchematic();
        host.bstrCurPath = ComBstr(folder.Folder());
        host.strFileName = u"schematic.txt";
    }

    // Members are destroyed in reverse order, so the host goes first, while its window, the folder
    // and the recording of message boxes still exist.
    CRecordingUiScope ui;
    CSchematicTempFolder folder;
    CRecordingHost window;
    CSchematicHost host;
};

}  // namespace

TEST_F(SchematicLoadTest, FixtureLoadsToItsRecords) {
    LoadFixture();
    EXPECT_TRUE(ui->vecBoxes.empty());
    ExpectFixtureLoaded(host);

    CElectricElement* r1 = host.vecElements[0];
    CElectricElement* r2 = host.vecElements[1];
    CElectricElement* k1 = host.vecElements[2];
    CElectricElement* hl1 = host.vecElements[3];
    EXPECT_EQ(r1->EleTypeName, u"电阻 10k");
    EXPECT_EQ(k1->EleTypeName, u"开关");
    EXPECT_EQ(hl1->PLCFileName, u"灯.plc");
    EXPECT_EQ(r1->vecPins[0].strText5, u"左");
    EXPECT_EQ(r1->vecPins[0].nNeedLineId, 5);
    EXPECT_FALSE(r1->vecPins[0].bFlagA);
    EXPECT_EQ(k1->vecPins[2].vecTexts, (Names{u"常开", u"常闭"}));
    ASSERT_EQ(hl1->vecAnimations.size(), 1u);
    EXPECT_EQ(hl1->vecAnimations[0].strAnimName, u"亮灯");
    EXPECT_EQ(hl1->vecAnimations[0].strText, u"闪烁");
    EXPECT_EQ(r1->Condition.size(), 2u);
    EXPECT_EQ(r2->vecPins[1].vecSubPins.size(), 1u);
    EXPECT_EQ(k1->EquipRelation, (std::vector<Ints>{{1, 2}, {3}}));
    EXPECT_EQ(k1->nCol, 2);
    EXPECT_EQ(k1->nRow, 3);
    EXPECT_EQ(hl1->TTBoxPart, (std::vector<Ints>{{1, 2}, {3}}));

    // Pin positions and their touch points; K1 pin 2 has none.
    ASSERT_EQ(k1->TPointArrayRelate.size(), 3u);
    EXPECT_EQ(k1->TPointArrayRelate[1], nullptr);
    EXPECT_EQ(k1->TPointArrayRelate[0]->PConnectLine, host.vecLines[2]);
    EXPECT_EQ(k1->TPointArrayRelate[0]->ConnectedElement(), k1);
    // Line 106 names the unknown touch point 99.
    EXPECT_EQ(host.vecLines[5]->PointArray.size(), 3u);
    EXPECT_EQ(host.vecLines[5]->PointArray[2], nullptr);

    // Which pin reference each line carries.
    Ints indexes;
    for (CElectricLine* pLine : host.vecLines) indexes.push_back(pLine->nConnectPointIndex);
    // The values are positions in vecConnectPoints: the second line carries 2, which is R2_1. The
    // last line carries no pin and stays at -1.
    EXPECT_EQ(indexes, (Ints{0, 2, 4, 1, 6, 3, 7, 5, -1}));

    // Marking from the one pin whose first flag is false (R1_1) reaches lines 101 to 103.
    std::vector<bool> visited;
    for (CElectricLine* pLine : host.vecLines) visited.push_back(pLine->bVisited);
    EXPECT_EQ(visited, (std::vector<bool>{true, true, true, false, false, false, false, false, false}));

    // Group stamps.
    EXPECT_EQ(r1->vecPins[0].nSchematicGroup, 0);
    EXPECT_EQ(r1->vecPins[1].nSchematicGroup, 1);
    EXPECT_EQ(r2->vecPins[0].nSchematicGroup, 0);
    EXPECT_EQ(r2->vecPins[1].nSchematicGroup, 2);
    EXPECT_EQ(k1->vecPins[0].nSchematicGroup, 0);
    EXPECT_EQ(k1->vecPins[1].nSchematicGroup, -1);
    // K1_3 does have a reference, but it is in no connection, so it joins no group and the stamp
    // stays at -1.
    EXPECT_EQ(k1->vecPins[2].nSchematicGroup, -1);
    EXPECT_EQ(hl1->vecPins[0].nSchematicGroup, 1);
    EXPECT_EQ(hl1->vecPins[1].nSchematicGroup, 2);
    for (CElectricElement* e : host.vecElements)
        for (const CElementPin& pin : e->vecPins) EXPECT_EQ(pin.nWiringGroup, -1);

    // Equivalences.
    EXPECT_EQ(k1->vecPins[0].vecEquiv2D, (Ints{3}));
    EXPECT_EQ(k1->vecPins[2].vecEquiv2D, (Ints{1}));
    EXPECT_TRUE(k1->vecPins[1].vecEquiv2D.empty());
    EXPECT_TRUE(hl1->vecPins[0].bFirstOfPair);
    EXPECT_FALSE(hl1->vecPins[1].bFirstOfPair);
    EXPECT_TRUE(hl1->vecPins[0].vecEquiv3DFirst.empty());

    // The other lists.
    EXPECT_EQ(host.vecPropertyElements, (std::vector<CElectricElement*>{r1}));
    EXPECT_EQ(host.vecSpecialElements, (std::vector<CElectricElement*>{k1}));
    ASSERT_EQ(host.vecAbstracts.size(), 1u);
    EXPECT_EQ(host.vecAbstracts[0].pElement, k1);
    EXPECT_EQ(host.vecAbstracts[0].nSignal, 3);
    EXPECT_EQ(host.vecAbstracts[0].strSignal, u"4");
    EXPECT_TRUE(host.vecAbstracts[0].bSignal);
    EXPECT_TRUE(k1->bAbstractRef);
    EXPECT_FALSE(r1->bAbstractRef);
    EXPECT_EQ(host.vecFileLines.front(), u"////自绘电路 电路图文件");
    EXPECT_TRUE(host.vecUserConnections.empty());
}

TEST_F(SchematicLoadTest, HostHearsOfTheFileThenOfEachNetAfterItsConnections) {
    std::vector<std::size_t> connectionsAtFault;
    // Takes the number of connections at the moment each fault message arrives; after the load
    // only the final 5 could be seen.
    window.onMessage = [&](UINT msg) {
        if (msg == WM_CIRCUIT_SETFAULT) connectionsAtFault.push_back(host.vecSchematicConnections.size());
    };
    LoadFixture();
    ASSERT_EQ(window.vecMessages.size(), 4u);
    EXPECT_EQ(window.vecMessages[0].uMsg, WM_CIRCUIT_REQUESTFILE);
    EXPECT_EQ(window.vecMessages[0].strText, FIXTURE);
    for (int n = 1; n < 4; ++n) {
        EXPECT_EQ(window.vecMessages[n].uMsg, WM_CIRCUIT_SETFAULT);
        EXPECT_EQ(window.vecMessages[n].strText, u"SetFaul");
    }
    // The nets have 3, 2 and 2 pins and so add 3, 1 and 1 pairs. The running totals 3, 4, 5 show
    // that the message for a net is sent after its own pairs are in the list and before those of
    // the next.
    EXPECT_EQ(connectionsAtFault, (std::vector<std::size_t>{3, 4, 5}));
}

TEST_F(SchematicLoadTest, ReadsFolderAndFileNameWhateverTheHostAnswers) {
    // The recording host answers with "other.txt"; that file must not be read.
    folder.Write(u"other.txt", {u"<ElectricElementArray_Begin>", u"This : 1", u"EleName : WRONG"});
    // Both answers must give the same load under the name that was set; the second round is also a
    // reload over full lists.
    for (LONG nAnswer : {0, 1}) {
        window.nAnswer = nAnswer;
        LoadLines(FixtureLines());
        ExpectFixtureLoaded(host);
        EXPECT_EQ(host.strFileName, u"schematic.txt");
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(SchematicLoadTest, OutcomesLeaveTheListsAsTheyShouldAlsoOnAReload) {
    // The same three outcomes run twice. In the second round the first two start from a loaded
    // fixture, so a list that the load did not empty would still show the old records.
    for (bool bFirstGood : {false, true}) {
        SCOPED_TRACE(bFirstGood ? "after a good load" : "first load");
        // The file cannot be opened: silent, everything empty.
        if (bFirstGood) LoadFixture();
        host.strFileName = u"missing.txt";
        ui->vecBoxes.clear();
        host.LoadSchematic();
        EXPECT_TRUE(ui->vecBoxes.empty());
        EXPECT_TRUE(host.vecFileLines.empty());
        EXPECT_TRUE(host.vecTouchPoints.empty());
        EXPECT_TRUE(host.vecLines.empty());
        EXPECT_TRUE(host.vecElements.empty());
        EXPECT_TRUE(host.vecAbstracts.empty());
        EXPECT_TRUE(host.vecSpecialElements.empty());
        ExpectEmptyAfterLoading(host);

        // Rejected: one box; what was read before the bad line stays, unresolved.
        if (bFirstGood) LoadFixture();
        host.strFileName = u"schematic.txt";
        ui->vecBoxes.clear();
        Lines bad = FixtureLines();
        // Each insert shifts what follows, so the positions 30 to 33 put the four lines in a row,
        // in the middle of the touch points. They open an element section, create an element, mark
        // it as special and then break off at "maybe".
        bad.insert(bad.begin() + 30, u"<ElectricElementArray_Begin>");
        bad.insert(bad.begin() + 31, u"This : 1");
        bad.insert(bad.begin() + 32, u"BSpecial");
        bad.insert(bad.begin() + 33, u"PropertyArray : (true,false,true,false,maybe)");
        LoadLines(bad);
        ASSERT_EQ(ui->vecBoxes.size(), 1u);
        const CRecordedBox& box = ui->vecBoxes[0];
        EXPECT_EQ(box.hwndOwner, window.Handle());
        EXPECT_EQ(box.strText, u"电路图文件可能遭到破坏，此电路图将无法使用，请重新从自绘电路那保存一次。");
        EXPECT_EQ(box.caption, Caption(u"电路图读取错误"));
        EXPECT_EQ(box.uType, MB_OK);
        EXPECT_EQ(host.vecFileLines.size(), bad.size());
        EXPECT_EQ(host.vecTouchPoints.size(), 7u);   // touch points 11 to 17 came before the bad line
        for (CTouchPoint* p : host.vecTouchPoints) EXPECT_EQ(p->PConnectLine, nullptr);
        EXPECT_TRUE(host.vecLines.empty());
        ASSERT_EQ(host.vecElements.size(), 1u);
        // BSpecial was read before the bad line and stays, with exactly one entry. On a reload
        // this needs the list emptied first, since ParseSchematic by itself appends to it.
        EXPECT_EQ(host.vecSpecialElements, host.vecElements);
        EXPECT_TRUE(host.vecAbstracts.empty());
        ExpectEmptyAfterLoading(host);

        // Read: everything filled, as on a first load.
        ui->vecBoxes.clear();
        window.vecMessages.clear();
        LoadLines(FixtureLines());
        EXPECT_TRUE(ui->vecBoxes.empty());
        ExpectFixtureLoaded(host);
        EXPECT_EQ(host.vecAbstracts.size(), 1u);
        EXPECT_EQ(host.vecSpecialElements.size(), 1u);
        EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 3);
    }
}

// A file that is no regular file, or larger than any schematic, reads as a file that cannot be
// opened: silently nothing, and without waiting for a writer.
TEST_F(SchematicLoadTest, AFifoOrAnOverlongFileIsNotRead) {
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a load that
    // took it for a plain file would hang here.
    CFifo fifo(folder.Path("pipe.txt"));
    ASSERT_TRUE(fifo.Ok());
    folder.Write(u"huge.txt", FixtureLines());
    // truncate stretches the file to one byte past the limit and fills up with zero bytes. The
    // valid fixture in front shows that no part of an overlong file is used.
    ASSERT_EQ(::truncate(folder.Path("huge.txt").c_str(), static_cast<off_t>(FILE_LIMIT_TEXT + 1)), 0);
    for (const char16_t* pszName : {u"pipe.txt", u"huge.txt"}) {
        SCOPED_TRACE(U16ToUtf8(pszName));
        // Fills the lists first, so that the checks below see them being emptied.
        LoadFixture();
        host.strFileName = pszName;
        ui->vecBoxes.clear();
        fifo.Call([&] { host.LoadSchematic(); });
        EXPECT_FALSE(fifo.Blocked());
        EXPECT_TRUE(ui->vecBoxes.empty());
        EXPECT_TRUE(host.vecFileLines.empty());
        EXPECT_TRUE(host.vecElements.empty());
        ExpectEmptyAfterLoading(host);
    }
}

// Memory running out at any allocation of the load is taken as a damaged file: the box, the
// lists of the load empty, and no crash or leak. Then the same load succeeds.
TEST_F(SchematicLoadTest, RunningOutOfMemoryAnywhereShowsTheDamagedBox) {
    // The host window is outside code, which does not throw into ours; and a short name takes no
    // allocation on its way through the host message.
    host.hHostWnd = nullptr;
    host.strFileName = u"s.txt";
    folder.Write(host.strFileName, FixtureLines());
    long nFailures = 0;
    // Each round lets a later allocation fail, from the first one on, until a load gets through
    // without reaching the failing one.
    for (long n = 0;; ++n) {
        ui->vecBoxes.clear();
        bool bHappened = false;
        {
            // Lives only for the load: the checks below allocate too and must not be hit. Happened
            // is asked while the object still exists.
            CAllocationFailure failure(n);
            host.LoadSchematic();
            bHappened = failure.Happened();
        }
        if (!bHappened) break;
        ++nFailures;
        SCOPED_TRACE(n);
        ASSERT_EQ(ui->vecBoxes.size(), 1u);
        EXPECT_EQ(ui->vecBoxes[0].strText, SCHEMATIC_MSG_DAMAGED);
        ExpectEmptyAfterLoading(host);
        // Elements may remain after a failure, but without half-finished work on their pins: no
        // stamp and no equivalence.
        for (CElectricElement* pElement : host.vecElements)
            for (const CElementPin& pin : pElement->vecPins) {
                EXPECT_EQ(pin.nSchematicGroup, -1);
                EXPECT_TRUE(pin.vecEquiv2D.empty());
            }
    }
    // Guards against a loop that ends at once and tests nothing, as it would if the failures did
    // not reach the allocations of the load.
    EXPECT_GT(nFailures, 100);
    EXPECT_TRUE(ui->vecBoxes.empty());
    ExpectFixtureLoaded(host);
}

TEST_F(SchematicLoadTest, OneLineVariants) {
    struct Case {
        std::u16string line;
        bool bRejected;
    };
    // The refused lines start like a known key, a pin or an animation, but their value breaks the
    // rules for it. The accepted ones include comments, indented lines, loosely read values such
    // as the unclosed group of Equivalent2D, and lines with no bearing on the nets.
    const Case cases[] = {
        // Rejected.
        {u"PropertyArray : (true,true,true,true,yes)", true},
        {u"PropertyArray : (true,true)", true},
        {u"Equivalent2D : (1,(2))", true},
        {u"Equivalent2D : (1,2))", true},
        {u"Equivalent2D : ()", true},
        {u"Equivalent3D : {}", true},
        {u"Equivalent3D : {1-2{3-4}}", true},
        {u"Condition : (1_A,true),maybe", true},
        {u"Condition : (1_A,nope),true", true},
        {u"Condition : (),true", true},
        {u"(1,=,=,=,0,,)", true},
        {u"(1,=,=,=,0),true,true,,0", true},
        {u"(1,=,=,=,0,,),true,true,0", true},
        {u"(1,=,=,=,0,,),TRUE,true,,0", true},
        {u"(1,=,=,=,0,,),true,true,1#2#3,0", true},
        {u"{(1_A,true),true},1,a,true", true},
        {u"{(1_A,true),true,1,a,true,b", true},
        {u"{(1_A,true),true},1,a,no,b", true},
        {u"{(1_A,true),tru},1,a,true,b", true},
        // Accepted: no box, nothing of the nets changes.
        {u"////(1,=,=,=", false},
        {u" (1,=,=,=", false},
        {u"Equivalent2D : (1,2),(3", false},
        {u"EquipRelation : ((((", false},
        {u"Signal:x", false},
        {u"PConnectObject : 107", false},  // the last touch point, as it was
        {u"EElement", false},
        {u"Error Line", false},
        {u"Line DES", false},
        {u"EleName:nobody", false},
        {u"TTBoxPart:", false},
        {u"This : 5", false},  // a fifth element without pins
        {u"ColAndRow : x", false},
    };
    // The first round gives each line a new host, the second the shared one with the fixture
    // loaded, so a result that depends on empty or on old lists would show.
    for (bool bReload : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(U16ToUtf8(c.line) + (bReload ? " (reload)" : ""));
            CSchematicHost fresh;
            CSchematicHost& target = bReload ? host : fresh;
            if (bReload) LoadFixture();
            target.hHostWnd = window.Handle();
            target.bstrCurPath = ComBstr(folder.Folder());
            target.strFileName = u"schematic.txt";
            ui->vecBoxes.clear();
            folder.Write(target.strFileName, FixtureWith(c.line));
            target.LoadSchematic();
            if (c.bRejected) {
                EXPECT_EQ(ui->vecBoxes.size(), 1u);
                // The bad line comes after the last element, so all four were read and stay,
                // although nothing is derived from them.
                EXPECT_EQ(target.vecElements.size(), 4u);
                ExpectEmptyAfterLoading(target);
            } else {
                EXPECT_TRUE(ui->vecBoxes.empty());
                EXPECT_EQ(Texts(target.vecSchematicConnections),
                          (Names{u"R1_1-R2_1", u"R1_1-K1_1", u"R2_1-K1_1", u"R1_2-HL1_1", u"R2_2-HL1_2"}));
                EXPECT_EQ(target.vecSchematicGroups.size(), 3u);
                // Compared with the target's own elements and not with a count, because "This : 5"
                // adds a fifth.
                EXPECT_EQ(target.vecSavedElements, target.vecElements);
            }
        }
    }
}

TEST_F(SchematicLoadTest, LongLinesAndLongWordsArriveWhole) {
    std::u16string longType(3000, u'阻');
    std::u16string longName = u"R" + std::u16string(1500, u'9');
    // 600 zeros and then id 1: touch point 1 ends up at position 601, while the element has a
    // single pin line.
    std::u16string relate = u"TPointArrayRelate : (";
    for (int n = 0; n < 600; ++n) relate += u"0,";
    relate += u"1)";
    std::u16string pinLine = u"(1,=,=,=,0,,),true,true,,0,(true";
    for (int n = 0; n < 400; ++n) pinLine += u",txt";
    pinLine += u")";
    LoadLines({
        u"<TouchPointArray_Begin>",
        u"This : 1",
        u"PConnectLine : 1",
        u"PConnectObject : 1",
        u"NConnectObjectType : 2",
        u"<TouchPointArray_End>",
        u"<ElectricLineArray_Begin>",
        u"This : 1",
        u"PointArray : (1)",
        u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>",
        u"This : 1",
        u"EleName : " + longName,
        u"EleTypeName : " + longType,
        relate,
        pinLine,
        u"<ElectricElementArray_End>",
        u"<Abstract_Begin>",
        u"EleName:" + longName,
        u"TTBoxPart:" + std::u16string(2000, u'1'),
        u"<Abstract_End>",
    });
    EXPECT_TRUE(ui->vecBoxes.empty());
    ASSERT_EQ(host.vecElements.size(), 1u);
    CElectricElement* e = host.vecElements[0];
    EXPECT_EQ(e->EleName, longName);
    EXPECT_EQ(e->EleTypeName, longType);
    ASSERT_EQ(e->TPointArrayRelate.size(), 601u);
    EXPECT_EQ(e->TPointArrayRelate[600], host.vecTouchPoints[0]);
    ASSERT_EQ(e->vecPins.size(), 1u);
    EXPECT_EQ(e->vecPins[0].vecTexts.size(), 400u);
    ASSERT_EQ(host.vecAbstracts.size(), 1u);
    EXPECT_EQ(host.vecAbstracts[0].pElement, e);
    ASSERT_EQ(e->TTBoxPart.size(), 1u);
    // 2000 digits do not overflow: the number stops at the largest 32-bit value. The line stands
    // in the Abstract section and still goes to the last element.
    EXPECT_EQ(e->TTBoxPart[0], (Ints{2147483647}));
    // References come from the positions in TPointArrayRelate, not from the pins, hence 601 for an
    // element with one pin.
    EXPECT_EQ(Texts(host.vecConnectPoints), (Names{longName + u"_601"}));
}

TEST_F(SchematicLoadTest, TheProcessLocaleIsLeftAlone) {
    // With a null locale setlocale only asks. The answer is copied into a string because a later
    // call may overwrite the buffer it points to.
    std::string before = std::setlocale(LC_ALL, nullptr);
    LoadFixture();
    host.strFileName = u"missing.txt";
    host.LoadSchematic();
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
}

TEST_F(SchematicLoadTest, RecordsOfAnEarlierLoadStayAlive) {
    LoadFixture();
    CElectricElement* pOld = host.vecElements[0];
    CElectricLine* pOldLine = host.vecLines[0];
    LoadLines({u"<ElectricElementArray_Begin>", u"This : 1", u"EleName : X", u"<ElectricElementArray_End>"});
    ASSERT_EQ(host.vecElements.size(), 1u);
    // The old record still occupies its memory, so the new one cannot have its address.
    EXPECT_NE(host.vecElements[0], pOld);
    // Still readable: whoever kept a pointer from the first load reads the first load's record.
    EXPECT_EQ(pOld->EleName, u"R1");
    EXPECT_EQ(pOldLine->nConnectPointIndex, 0);
    // The net nodes of the first load live on too, and node and line still point at each other.
    ASSERT_NE(pOldLine->pNetNode, nullptr);
    EXPECT_EQ(pOldLine->pNetNode->pLine, pOldLine);
}

TEST_F(SchematicLoadTest, PinReferencesForTouchPointsBeyondThePins) {
    // Three touch points, one pin: every touch point gets a reference, marking skips the
    // positions without pin, and grouping skips the ends that address no pin.
    LoadLines({
        u"<TouchPointArray_Begin>",
        u"This : 1",
        u"PConnectLine : 1",
        u"NConnectObjectType : 2",
        u"PConnectObject : 1",
        u"This : 2",
        u"PConnectLine : 2",
        u"NConnectObjectType : 2",
        u"PConnectObject : 1",
        u"This : 3",
        u"PConnectLine : 3",
        u"NConnectObjectType : 2",
        u"PConnectObject : 1",
        u"This : 4",
        u"PConnectLine : 1",
        u"NConnectObjectType : 1",
        u"PConnectObject : 2",
        u"<TouchPointArray_End>",
        u"<ElectricLineArray_Begin>",
        u"This : 1",
        u"PointArray : (1,4)",
        u"This : 2",
        u"PointArray : (2,4)",
        u"This : 3",
        u"PointArray : (3)",
        u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>",
        u"This : 1",
        u"EleName : Q1",
        u"TPointArrayRelate : (1,2,3)",
        u"(1,=,=,=,0,,),true,true,,0",
        u"<ElectricElementArray_End>",
    });
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_EQ(Texts(host.vecConnectPoints), (Names{u"Q1_1", u"Q1_2", u"Q1_3"}));
    EXPECT_EQ(Texts(host.vecSchematicConnections), (Names{u"Q1_1-Q1_2"}));
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 1);
    EXPECT_TRUE(host.vecSchematicGroups.empty());  // Q1 has no pin 2
    // Pin 1 exists, but the other end of the connection does not, and no group is made for a
    // single pin.
    EXPECT_EQ(host.vecElements[0]->vecPins[0].nSchematicGroup, -1);
}

TEST_F(SchematicLoadTest, EquivalencesSpreadToThePins) {
    LoadLines({
        u"<ElectricElementArray_Begin>",
        u"This : 1",
        u"EleName : U1",
        u"Equivalent2D : (1,2,3),(1,4),(2,9),(5,5)",
        u"Equivalent3D : {1-2,3-4},{7-5}",
        u"(1,=,=,=,0,,),true,true,,0",
        u"(2,=,=,=,0,,),true,true,,0",
        u"(3,=,=,=,0,,),true,true,,0",
        u"(4,=,=,=,0,,),true,true,,0",
        u"(5,=,=,=,0,,),true,true,,0",
        u"<ElectricElementArray_End>",
    });
    ASSERT_TRUE(ui->vecBoxes.empty());
    const auto& pins = host.vecElements[0]->vecPins;
    // Pin 1 takes 2 and 3 from the first group and 4 from (1,4). The groups are not merged: pin 4
    // lists 1, but not 2 and 3.
    EXPECT_EQ(pins[0].vecEquiv2D, (Ints{2, 3, 4}));
    // 9 is taken over although the element has five pins, so a number in these lists need not
    // belong to a pin.
    EXPECT_EQ(pins[1].vecEquiv2D, (Ints{1, 3, 9}));
    EXPECT_EQ(pins[2].vecEquiv2D, (Ints{1, 2}));
    EXPECT_EQ(pins[3].vecEquiv2D, (Ints{1}));
    EXPECT_TRUE(pins[4].vecEquiv2D.empty());  // both members are 5
    EXPECT_TRUE(pins[0].bFirstOfPair);
    // In {1-2,3-4} the pins of one pair take over the other pair: pins 1 and 2 both get 3 as first
    // and 4 as second, pins 3 and 4 get 1 and 2. bFirstOfPair tells which side of its own pair the
    // pin is on.
    EXPECT_EQ(pins[0].vecEquiv3DFirst, (Ints{3}));
    EXPECT_EQ(pins[0].vecEquiv3DSecond, (Ints{4}));
    EXPECT_FALSE(pins[1].bFirstOfPair);
    EXPECT_EQ(pins[1].vecEquiv3DFirst, (Ints{3}));
    EXPECT_EQ(pins[1].vecEquiv3DSecond, (Ints{4}));
    EXPECT_TRUE(pins[2].bFirstOfPair);
    EXPECT_EQ(pins[2].vecEquiv3DFirst, (Ints{1}));
    EXPECT_EQ(pins[3].vecEquiv3DSecond, (Ints{2}));
    EXPECT_FALSE(pins[3].bFirstOfPair);
    EXPECT_FALSE(pins[4].bFirstOfPair);  // second of 7-5; pin 7 does not exist
    // {7-5} holds one pair, so there is no other pair to list.
    EXPECT_TRUE(pins[4].vecEquiv3DFirst.empty());
}

TEST_F(SchematicLoadTest, NetsOfOnePinGiveNothing) {
    LoadLines({
        u"<TouchPointArray_Begin>",
        u"This : 1",
        u"PConnectLine : 1",
        u"This : 2",
        u"PConnectLine : 2",
        u"<TouchPointArray_End>",
        u"<ElectricLineArray_Begin>",
        u"This : 1",
        u"PointArray : (1)",
        u"This : 2",
        u"PointArray : (2)",
        u"<ElectricLineArray_End>",
        u"<ElectricElementArray_Begin>",
        u"This : 1",
        u"EleName : R1",
        u"TPointArrayRelate : (1,2)",
        u"(1,=,=,=,0,,),true,true,,0",
        u"(2,=,=,=,0,,),true,true,,0",
        u"<ElectricElementArray_End>",
    });
    // Both pins get a reference, but each line is a net of its own, and one pin makes no pair, no
    // group and no fault message. The request for the file is still sent.
    EXPECT_EQ(host.vecConnectPoints.size(), 2u);
    EXPECT_TRUE(host.vecSchematicConnections.empty());
    EXPECT_TRUE(host.vecSchematicGroups.empty());
    EXPECT_EQ(window.Count(WM_CIRCUIT_SETFAULT), 0);
    EXPECT_EQ(window.Count(WM_CIRCUIT_REQUESTFILE), 1);
}
