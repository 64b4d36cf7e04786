// Saving and restoring on the training fixture: the save file (the assembly with its wiring
// appended) and the connection file, their names and folders, the host's say over a restore,
// a whole session saved and restored into fresh controls, and saves that cannot be written.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ControlTestSupport.h"
#include "platform/win/Files.h"

namespace {

const char16_t* const SAVE_NAME = u"save.txt";

// Writes to regular files fail beyond nBytes while the scope lasts, as on a full disk.
class CFileSizeLimit {
public:
    // By default SIGXFSZ ends the process, so it is ignored before the limit drops; a write past
    // the limit then fails with an error the code under test can handle. The limit holds for the
    // whole process, so the scope should enclose nothing but the saves.
    explicit CFileSizeLimit(rlim_t nBytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_pfnOldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. An ordinary user may raise that again up to the hard
        // limit, which the destructor relies on; a lowered hard limit could not be undone.
        limit.rlim_cur = nBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() {
        // The limit goes back before the handler, so that no write can meet the low limit with the
        // fatal default action in force.
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_pfnOldHandler);
    }
    // A copy would put the limit and the handler back a second time, perhaps in the middle of
    // another scope.
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    sighandler_t m_pfnOldHandler = nullptr;
};

class SaveRestoreTest : public CTrainingTest {
protected:
    // The circuit placed, wired and welded; a plain solder point on the bare board besides.
    void PlaceWireAndWeld() {
        PlaceTheCircuit();
        // Three wires with two ends each give six welds.
        WireAndWeld({{"B1_1", "R1_1"}, {"R1_2", "L1_1"}, {"L1_2", "B1_2"}});
        ASSERT_EQ(control->setOperationMode(WORKMODE_ADDWELD), S_OK);
        auto [nX, nY] = PixelOf(0.0f, -0.8f, BOARD_BACK_Z);
        ASSERT_EQ(control->MouseMove(0, 0, nX, nY), S_OK);
        ASSERT_EQ(control->MouseDown(1, 0, nX, nY), S_OK);
        // The six welds of the wires and the plain solder point just clicked. A click that missed
        // the board would stop the helper here and not in a later comparison.
        ASSERT_EQ(control->pAssembleObj->vecWeldPoints.size(), 7u);
        control->put_SaveName(ComBstr(SAVE_NAME));
    }

    // A fresh control started on the fixture that restores the save file.
    void RestoreIntoAFreshControl() {
        Restart();
        ASSERT_EQ(StartUp(), S_OK);
        // The save name belongs to the control, so a fresh one has to be given it again before it
        // can read the file.
        control->put_SaveName(ComBstr(SAVE_NAME));
        // Drops the messages of the start-up, so that what the test reads next comes from the
        // restore.
        host.vecMessages.clear();
        ASSERT_EQ(control->ReadConnections(), S_OK);
    }

    std::string Saved(const std::string& strName = "save.txt") { return ReadRaw(folder.Path(strName)); }

    // Expects the caller to clear the messages and boxes just before the save, since a success
    // left over from an earlier step would count against this one. The return value is no help
    // here: the saves answer S_OK even when nothing was written.
    void ExpectSaveFailedOnly() {
        EXPECT_TRUE(host.TextsOf(WM_CIRCUIT_ASSEMBLESAVED).empty());
        EXPECT_TRUE(host.TextsOf(WM_CIRCUIT_CONNECTIONSSAVED).empty());
        // back() on an empty vector is undefined, so the helper leaves before it when no box was
        // shown.
        ASSERT_FALSE(ui->vecBoxes.empty());
        // The last box has to say that the save failed, and the loop below makes sure that no box
        // said it was completed.
        EXPECT_EQ(ui->vecBoxes.back().strText, u"保存失败");
        EXPECT_EQ(ui->vecBoxes.back().caption, Caption(u""));
        EXPECT_EQ(ui->vecBoxes.back().hwndOwner, host.Handle());
        for (const CRecordedBox& box : ui->vecBoxes) EXPECT_NE(box.strText, u"保存完成");
    }

    // The names in a folder that are not the fixture's own.
    std::vector<std::string> NewNames(const std::string& strDir) {
        // Looks at one level only and lists folders along with files, so a subfolder shows by its
        // name and not by what it holds.
        std::vector<std::string> vecNames;
        for (const auto& entry : std::filesystem::directory_iterator(strDir)) {
            std::string strName = entry.path().filename();
            bool bFixture = strName == TRAINING_PROTOS;
            for (const char* pszName : TRAINING_FILES) bFixture = bFixture || strName == pszName;
            if (!bFixture) vecNames.push_back(strName);
        }
        // The directory iterator promises no order; sorting lets callers compare with a fixed
        // list.
        std::sort(vecNames.begin(), vecNames.end());
        return vecNames;
    }
};

// ---- The connection file ------------------------------------------------------------------

TEST_F(SaveRestoreTest, TheConnectionFileIsNamedFromFileNameAndUserID) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    control->put_UserID(ComBstr(u"u7"));
    const struct {
        const char16_t* pszFileName;
        const char* pszSaved;
    } kNames[] = {{u"circuit.wrl", "circuit_JieXian.wrl"},
                  {u"circuit", "u7_circuit_JieXian.wrl"},
                  {u"a.wrl.wrl", "u7_a.wrl.wrl_JieXian.wrl"},
                  {u"abc", "u7_abc_JieXian.wrl"},
                  {u"", "u7__JieXian.wrl"}};
    std::vector<std::string> vecSaved;
    for (const auto& n : kNames) {
        SCOPED_TRACE(U16ToUtf8(n.pszFileName));
        // Cleared on each pass, because the checks below expect exactly one message and one box
        // per save.
        host.vecMessages.clear();
        ui->vecBoxes.clear();
        control->put_FileName(ComBstr(n.pszFileName));
        EXPECT_EQ(control->SaveConnections(), S_OK);
        EXPECT_EQ(host.TextsOf(WM_CIRCUIT_CONNECTIONSSAVED), std::vector<std::u16string>{Utf8ToU16(n.pszSaved)});
        ASSERT_EQ(ui->vecBoxes.size(), 1u);
        EXPECT_EQ(ui->vecBoxes[0].strText, u"保存完成");
        EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u""));
        EXPECT_EQ(ui->vecBoxes[0].hwndOwner, host.Handle());
        // The wiring alone: the one wire's record.
        const std::string strSaved = Saved(n.pszSaved);
        EXPECT_EQ(strSaved.substr(0, 12), "strLineName:");
        // One line end means one record: the two welds made with the wire do not go into this
        // file.
        EXPECT_EQ(std::count(strSaved.begin(), strSaved.end(), '\n'), 1);
        vecSaved.push_back(n.pszSaved);
    }
    // Nothing else is left in the folder, no temporary among it.
    std::sort(vecSaved.begin(), vecSaved.end());
    // Five names give five files, so none of the saves overwrote another and no further name was
    // left over.
    EXPECT_EQ(NewNames(folder.Dir()), vecSaved);
}

TEST_F(SaveRestoreTest, AConnectionFileNameThatReachesOutOfTheWorkingFolderIsRefused) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    // The working folder is a folder below the fixture, so that a name going up lands in sight.
    std::filesystem::create_directory(folder.Path("work"));
    control->PutCurPath(ComBstr(folder.Path(u"work/")), nullptr);
    const struct {
        const char16_t* pszFileName;
        const char16_t* pszUserID;
    } kNames[] = {
        {u"../circuit.wrl", u"u7"},
        {u"sub/circuit.wrl", u"u7"},
        {u"sub\\circuit.wrl", u"u7"},
        {u"abc", u"../u7"},
        {u"abc", u"u/7"},
        {u"abc", u"u\\7"},
        {u"a..b", u"u7"},
    };
    // Already holds "work", which is why the later check compares with this list and not with an
    // empty one.
    const std::vector<std::string> vecBefore = NewNames(folder.Dir());
    for (const auto& n : kNames) {
        SCOPED_TRACE(U16ToUtf8(n.pszFileName) + " " + U16ToUtf8(n.pszUserID));
        host.vecMessages.clear();
        ui->vecBoxes.clear();
        control->put_FileName(ComBstr(n.pszFileName));
        control->put_UserID(ComBstr(n.pszUserID));
        // The refusal shows in the box and in the missing message to the host, not in the return
        // value.
        EXPECT_EQ(control->SaveConnections(), S_OK);
        ExpectSaveFailedOnly();
        EXPECT_EQ(ui->vecBoxes.size(), 1u);
    }
    // A file that went up from work/ would turn up in this listing, and one written in place would
    // show in the check of work/ itself.
    EXPECT_EQ(NewNames(folder.Dir()), vecBefore);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path("work")));
}

// ---- The save file ------------------------------------------------------------------------

TEST_F(SaveRestoreTest, SaveAssembleWritesIntoTheFolderGivenOrElseTheWorkingFolder) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    control->put_SaveName(ComBstr(SAVE_NAME));
    std::filesystem::create_directory(folder.Path("other"));
    host.vecMessages.clear();

    // Null and the empty string both stand for the working folder.
    EXPECT_EQ(control->SaveAssemble(nullptr), S_OK);
    const std::string strSaved = Saved();
    EXPECT_EQ(control->SaveAssemble(ComBstr(u"")), S_OK);
    EXPECT_EQ(Saved(), strSaved);  // replaced, not appended to
    EXPECT_EQ(control->SaveAssemble(ComBstr(folder.Path(u"other/"))), S_OK);
    EXPECT_EQ(Saved("other/save.txt"), strSaved);
    // The host is told the bare save name in all three cases, even when the file went into other/.
    EXPECT_EQ(host.TextsOf(WM_CIRCUIT_ASSEMBLESAVED), std::vector<std::u16string>(3, SAVE_NAME));
    // A successful SaveAssemble shows no box, unlike SaveConnections, which reports its success in
    // one.
    EXPECT_EQ(ui->vecBoxes.size(), 1u);  // the key help of the start-up only

    // Three devices, two welds, then the wire.
    std::vector<std::string> vecLines;
    // Steps over the two characters of each line end. Text after the last line end would not be
    // counted, so a record without its line end would show as a missing line.
    for (std::size_t nAt = 0, nEnd; (nEnd = strSaved.find("\r\n", nAt)) != std::string::npos; nAt = nEnd + 2)
        vecLines.push_back(strSaved.substr(nAt, nEnd - nAt));
    // Guards the indexing below. The order counts: devices first, then welds, then wires.
    ASSERT_EQ(vecLines.size(), 6u);
    EXPECT_EQ(vecLines[0].substr(0, 10), "Device:B1;");
    EXPECT_EQ(vecLines[2].substr(0, 10), "Device:L1;");
    EXPECT_EQ(vecLines[3].substr(0, 19), "Schweisspunkt:B1_1;");
    EXPECT_EQ(vecLines[4].substr(0, 19), "Schweisspunkt:R1_1;");
    EXPECT_EQ(vecLines[5].substr(0, 22), "strLineName:Line0$%;st");
    EXPECT_EQ(NewNames(folder.Dir()), (std::vector<std::string>{"other", "save.txt"}));
    EXPECT_EQ(NewNames(folder.Path("other")), std::vector<std::string>{"save.txt"});
}

TEST_F(SaveRestoreTest, ASaveKeepsTheAccessOfTheFileItReplaces) {
    PlaceTheCircuit();
    control->put_SaveName(ComBstr(SAVE_NAME));
    ASSERT_EQ(control->SaveAssemble(nullptr), S_OK);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 a new file should have 0666 & ~022 = 0644.
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    EXPECT_EQ(FileMode(folder.Path("save.txt")), 0666u & ~nMask);
    // 0640 differs from what a new file gets under the common mask of 022, so a save that gave the
    // file a fresh mode would be noticed.
    ASSERT_EQ(::chmod(folder.Path("save.txt").c_str(), 0640), 0);
    ASSERT_EQ(control->SaveAssemble(nullptr), S_OK);
    EXPECT_EQ(FileMode(folder.Path("save.txt")), 0640u);
}

TEST_F(SaveRestoreTest, WithoutOneOfTheMemberObjectsTheSaveSkipsItsPart) {
    PlaceTheCircuit();
    WireAndWeld({{"B1_1", "R1_1"}});
    control->put_SaveName(ComBstr(SAVE_NAME));
    const std::string strOld = "Device:OLD;0;0;0.12;FALSE;old.wrl;0;\r\n";
    WriteRaw(folder.Path("save.txt"), strOld);
    // Without the assembly object the wiring is appended to what the file held.
    std::unique_ptr<CAssembleObj> pAssembleObj = std::move(control->pAssembleObj);
    EXPECT_EQ(control->SaveAssemble(nullptr), S_OK);
    std::string strSaved = Saved();
    EXPECT_EQ(strSaved.substr(0, strOld.size()), strOld);
    EXPECT_EQ(strSaved.substr(strOld.size(), 12), "strLineName:");
    // Without the wiring only the assembly's lines.
    control->pAssembleObj = std::move(pAssembleObj);
    // The assembly's part starts the file anew, so the old line and the wiring of the previous
    // save are both gone afterwards.
    control->pConnectionManage.reset();
    EXPECT_EQ(control->SaveAssemble(nullptr), S_OK);
    strSaved = Saved();
    EXPECT_EQ(strSaved.substr(0, 10), "Device:B1;");
    EXPECT_EQ(strSaved.find("strLineName:"), std::string::npos);
    // A save that lacks one of its parts still counts as a save, and the host hears of both.
    EXPECT_EQ(host.TextsOf(WM_CIRCUIT_ASSEMBLESAVED), std::vector<std::u16string>(2, SAVE_NAME));
    EXPECT_EQ(NewNames(folder.Dir()), std::vector<std::string>{"save.txt"});
}

TEST_F(SaveRestoreTest, BeforeInitFuncThereIsNothingToSave) {
    control->put_SaveName(ComBstr(SAVE_NAME));
    // The two calls answer differently before InitFunc, S_OK here and S_FALSE for the connections,
    // but neither writes a file, shows a box or sends a message.
    EXPECT_EQ(control->SaveAssemble(ComBstr(folder.Folder())), S_OK);
    EXPECT_EQ(control->SaveConnections(), S_FALSE);
    EXPECT_TRUE(host.vecMessages.empty());
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_TRUE(NewNames(folder.Dir()).empty());
}

// ---- Restoring ----------------------------------------------------------------------------

TEST_F(SaveRestoreTest, TheHostSaysWhetherTheSaveFileIsRestoredButNotWhichFile) {
    PlaceWireAndWeld();
    ASSERT_EQ(control->SaveAssemble(nullptr), S_OK);
    // A decoy that the host names in place of the save file: it is not read.
    WriteRaw(folder.Path("decoy.txt"), "Device:X9;0;0;0.12;TRUE;battery.wrl;0;\r\n");
    const struct {
        const char* pszWhat;
        LONG nAnswer;
        bool bReplaceName;
        bool bRestored;
    } kCases[] = {
        {"answer 0", 0, false, false},
        {"answer 2", 2, false, true},
        {"answer 1 with another name", 1, true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case gets a fresh control, so devices found afterwards can only come from the
        // restore.
        Restart();
        ASSERT_EQ(StartUp(), S_OK);
        control->put_SaveName(ComBstr(SAVE_NAME));
        host.vecMessages.clear();
        host.mapAnswers[SAVE_NAME] = c.nAnswer;
        if (c.bReplaceName) host.mapReplaceNames[SAVE_NAME] = u"decoy.txt";
        // The scene as it stands after the start-up. A refused restore has to leave its root nodes
        // as they are.
        const std::vector<std::u16string> vecRootBefore = RootNames(engine);
        const LONG nRedraws = VrmlTestRedrawCount(engine);

        EXPECT_EQ(control->ReadConnections(), S_OK);
        const std::vector<std::u16string> vecRequests = host.Requests();
        ASSERT_FALSE(vecRequests.empty());
        EXPECT_EQ(vecRequests[0], SAVE_NAME);
        EXPECT_EQ(VrmlTestRedrawState(engine), 1);
        // Exactly one redraw is added even when the host refuses, so drawing is suspended and
        // resumed on that way out too.
        EXPECT_EQ(VrmlTestRedrawCount(engine), nRedraws + 1);
        if (!c.bRestored) {
            EXPECT_EQ(vecRequests.size(), 1u);
            EXPECT_EQ(RootNames(engine), vecRootBefore);
            EXPECT_TRUE(control->pAssembleObj->vecDevices.empty());
            EXPECT_TRUE(control->pConnectionManage->listLine.empty());
        } else {
            // The boards again, then the models of the devices.
            EXPECT_EQ(vecRequests,
                      (std::vector<std::u16string>{SAVE_NAME, u"quorvel_board.wrl", u"quorvel_Virtualboard.wrl",
                                                   u"battery.wrl", u"resistor.wrl", u"lamp.wrl"}));
            // The next line reads the first device, so an empty list must stop the test here.
            ASSERT_EQ(control->pAssembleObj->vecDevices.size(), 3u);
            EXPECT_EQ(control->pAssembleObj->vecDevices[0].strName, u"B1");
            EXPECT_EQ(control->pAssembleObj->vecWeldPoints.size(), 7u);
            EXPECT_EQ(control->pConnectionManage->listLine.size(), 3u);
            EXPECT_EQ(ui->vecBoxes.back().strText, u"加载成功！");
        }
        // The host outlives the control, so its answers and replacement names would otherwise
        // reach into the next case.
        host.mapAnswers.clear();
        host.mapReplaceNames.clear();
    }
}

TEST_F(SaveRestoreTest, ARestoreKeepsWhichBoardIsShownAndReplacesTheBoardNodes) {
    PlaceWireAndWeld();
    ASSERT_EQ(control->SaveAssemble(nullptr), S_OK);
    // The dashed board is switched on before the restore, because the start-up state alone could
    // not show that the choice was kept.
    ASSERT_EQ(control->KeyDown('U'), S_OK);
    ASSERT_TRUE(control->boardSwitch.bVirtual);
    // Holding a reference keeps the old node alive. Once freed, its address could be given to the
    // new board and the comparison below would mean nothing.
    const ComPtr<IVrmlNode> pOldBoard = control->boardSwitch.pBoard;
    ASSERT_EQ(control->ReadConnections(), S_OK);
    EXPECT_TRUE(control->boardSwitch.bVirtual);
    EXPECT_TRUE(control->boardSwitch.pBoard);
    EXPECT_NE(control->boardSwitch.pBoard.Get(), pOldBoard.Get());
    // Restored onto itself, the session is whole once again.
    EXPECT_EQ(control->pAssembleObj->vecDevices.size(), 3u);
    EXPECT_EQ(control->pAssembleObj->vecWeldPoints.size(), 7u);
    EXPECT_EQ(control->pConnectionManage->listLine.size(), 3u);
}

TEST_F(SaveRestoreTest, AWholeSessionSavedAndRestoredSavesTheSameBytesAndChecksTheSame) {
    PlaceWireAndWeld();
    const CCheck before = Check();
    ASSERT_EQ(before.counts, (std::pair<LONG, LONG>{0, 3}));
    ASSERT_EQ(control->SaveAssemble(nullptr), S_OK);
    ASSERT_EQ(control->SaveConnections(), S_OK);
    const std::string strSave = Saved();
    // No user id was set, so the name begins with the underscore that follows it, and training.txt
    // keeps its ending.
    const std::string strConnections = Saved("_training.txt_JieXian.wrl");
    ASSERT_NE(strSave.find("Schweisspunkt:;"), std::string::npos);  // the plain solder point

    // The second round reads what the first restored control wrote, so a drift that one restore
    // alone would hide shows here.
    for (int nRound = 1; nRound <= 2; ++nRound) {
        SCOPED_TRACE(nRound);
        RestoreIntoAFreshControl();
        // Checked before saving, which also shows that a check changes nothing that is saved.
        const CCheck after = Check();
        EXPECT_EQ(after.counts, before.counts);
        EXPECT_EQ(after.strReport, before.strReport);
        EXPECT_EQ(after.bShown, before.bShown);
        ASSERT_EQ(control->SaveAssemble(nullptr), S_OK);
        ASSERT_EQ(control->SaveConnections(), S_OK);
        EXPECT_EQ(Saved(), strSave);
        EXPECT_EQ(Saved("_training.txt_JieXian.wrl"), strConnections);
    }
}

// ---- Saves that cannot be written ------------------------------------------------------------

TEST_F(SaveRestoreTest, ASaveWhereNoFileCanBeMadeShowsTheFailureAndTellsTheHostNothing) {
    PlaceWireAndWeld();
    WriteRaw(folder.Path("plain.txt"), "a file, not a folder");
    std::filesystem::create_directory(folder.Path("locked"));
    WriteRaw(folder.Path("locked/save.txt"), "OLD SAVE\r\n");
    WriteRaw(folder.Path("locked/_training.txt_JieXian.wrl"), "OLD WIRING\r\n");
    ::chmod(folder.Path("locked").c_str(), 0555);
    // The super-user writes into a read-only folder all the same.
    const bool bLockHolds = ::access(folder.Path("locked").c_str(), W_OK) != 0;
    const struct {
        const char* pszWhat;
        std::string strFolder;
    } kFolders[] = {
        {"a folder that does not exist", folder.Path("missing/")},
        {"a file in the folder's place", folder.Path("plain.txt/")},
        {"a read-only folder", folder.Path("locked/")},
    };
    for (const auto& f : kFolders) {
        SCOPED_TRACE(f.pszWhat);
        // Without a working lock the save would succeed and the case would fail for no fault of
        // the control.
        if (!bLockHolds && f.strFolder == folder.Path("locked/")) continue;
        host.vecMessages.clear();
        ui->vecBoxes.clear();
        EXPECT_EQ(control->SaveAssemble(ComBstr(Utf8ToU16(f.strFolder))), S_OK);
        ExpectSaveFailedOnly();

        host.vecMessages.clear();
        ui->vecBoxes.clear();
        // SaveConnections takes no folder, so the bad folder has to be set as the working folder.
        control->PutCurPath(ComBstr(Utf8ToU16(f.strFolder)), nullptr);
        EXPECT_EQ(control->SaveConnections(), S_OK);
        ExpectSaveFailedOnly();
        EXPECT_EQ(ui->vecBoxes.size(), 1u);
    }
    ::chmod(folder.Path("locked").c_str(), 0755);
    // The old contents are still there, so the failed saves neither emptied nor removed the files
    // they were to replace.
    EXPECT_EQ(Saved("locked/save.txt"), "OLD SAVE\r\n");
    EXPECT_EQ(Saved("locked/_training.txt_JieXian.wrl"), "OLD WIRING\r\n");
    EXPECT_EQ(NewNames(folder.Path("locked")), (std::vector<std::string>{"_training.txt_JieXian.wrl", "save.txt"}));
    // A missing folder makes the save fail; it is not created on the way.
    EXPECT_FALSE(FileExists(folder.U16("missing")));
}

TEST_F(SaveRestoreTest, ASaveThatFailsPartWayLeavesTheOldFileWhole) {
    PlaceWireAndWeld();
    WriteRaw(folder.Path("save.txt"), "OLD SAVE\r\n");
    WriteRaw(folder.Path("_training.txt_JieXian.wrl"), "OLD WIRING\r\n");
    host.vecMessages.clear();
    ui->vecBoxes.clear();
    {
        // Room for the first lines only.
        CFileSizeLimit limit(120);
        EXPECT_EQ(control->SaveAssemble(nullptr), S_OK);
        EXPECT_EQ(control->SaveConnections(), S_OK);
    }
    // Each save shows its own failure: the second is tried although the first has just failed.
    ASSERT_EQ(ui->vecBoxes.size(), 2u);
    EXPECT_EQ(ui->vecBoxes[0].strText, u"保存失败");
    EXPECT_EQ(ui->vecBoxes[1].strText, u"保存失败");
    EXPECT_TRUE(host.vecMessages.empty());
    EXPECT_EQ(Saved(), "OLD SAVE\r\n");
    EXPECT_EQ(Saved("_training.txt_JieXian.wrl"), "OLD WIRING\r\n");
    // What was written before the limit struck must not stay behind under another name.
    EXPECT_EQ(NewNames(folder.Dir()), (std::vector<std::string>{"_training.txt_JieXian.wrl", "save.txt"}));

    // With room again the same saves go through.
    EXPECT_EQ(control->SaveAssemble(nullptr), S_OK);
    EXPECT_EQ(control->SaveConnections(), S_OK);
    // The failed saves sent nothing, so the single message comes from the save that went through.
    EXPECT_EQ(host.TextsOf(WM_CIRCUIT_ASSEMBLESAVED), std::vector<std::u16string>{SAVE_NAME});
    EXPECT_EQ(host.TextsOf(WM_CIRCUIT_CONNECTIONSSAVED), std::vector<std::u16string>{u"_training.txt_JieXian.wrl"});
    // The whole save is longer than the 120 bytes allowed above, which shows that the limit did
    // cut it short.
    EXPECT_GT(Saved().size(), 120u);
}

}  // namespace
