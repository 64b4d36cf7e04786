// The headless host: the scripts of tests/host run on the training fixture (with the instrument
// models of tests/data/instruments beside it), and their transcripts are compared whole, with
// the control made through the server module and made directly; a line the host cannot read
// stops the run with its number.
#include <cctype>
#include <cstdlib>

#include "ControlTestSupport.h"
#include "platform/win/Settings.h"
#include "tests/platform/ComponentsTestSupport.h"

namespace {

// WB_TEST_DATA names the tests' data directory, and the scripts are reached by stepping up out of
// it, so tests/host must stay its neighbour.
std::string HostScriptPath(const std::string& strName) { return std::string(WB_TEST_DATA) + "/../host/" + strName; }

// The fixture constructor copies just these models from the instruments directory, so a script
// that loads a further one needs its name added here.
const char* const INSTRUMENT_MODELS[] = {"multimeter.wrl", "oscilloscope.wrl", "pointer_multimeter.wrl"};

struct CHostRun {
    // Stays -1 until a run sets it. The tests expect 0, 1 or 2 from the host, so an unset result
    // cannot pass for a real one.
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Server adds nothing to the command line, being what the host does unasked; Direct adds --direct.
enum class EWay { Server, Direct };

// GoogleTest builds a new fixture object for each test, so every test starts with a freshly filled
// folder and no script or output of another.
class WirebayHostTest : public ::testing::Test {
protected:
    WirebayHostTest() {
        CopyTrainingFixture(folder);
        for (const char* pszName : INSTRUMENT_MODELS)
            WriteRaw(folder.Path(pszName), ReadRaw(std::string(WB_TEST_DATA) + "/instruments/" + pszName));
    }

    // Runs the host on a script placed in the fixture folder.
    CHostRun Run(const std::string& strName, const std::string& strScript, EWay eWay = EWay::Server,
                 std::vector<std::string> vecOptions = {}) {
        // The script is copied into the folder before the run because the host gets its path on
        // the command line, and the tests expect that same path in the error text.
        WriteRaw(folder.Path(strName), strScript);
        std::vector<std::string> vecArgs = {WB_WIREBAY_HOST_PATH};
        if (eWay == EWay::Direct) vecArgs.push_back("--direct");
        // Options go in front of the script, as in the usage line. An option with a value takes
        // two entries, for example {"--module", path}.
        vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
        vecArgs.push_back(folder.Path(strName));
        CHostRun run;
        // Both streams go to files whose names are the same for each run, so a second Run in one
        // test overwrites them. They are read into the result at once for that reason.
        run.nExit = RunProgram(vecArgs, folder.Path("out.txt"), folder.Path("err.txt"));
        run.strOut = ReadRaw(folder.Path("out.txt"));
        run.strErr = ReadRaw(folder.Path("err.txt"));
        return run;
    }

    // Members are built in order and destroyed in reverse, so the key setting exists before the
    // folder is filled by the constructor body and outlives the folder.
    CModelKeySetting key{SCENE_TEST_KEY};
    CTempFolder folder;
};

// ---- The sessions and their transcripts ---------------------------------------------------------

struct CSession {
    // The name without an extension: the test adds .txt for the script and .expected for its
    // transcript.
    const char* pszScript;
    EWay eWay;
};

// Builds the test's name from its parameter. GoogleTest wants letters and digits there, so hyphens
// are dropped and serve only to start the next word with a capital.
std::string SessionName(const ::testing::TestParamInfo<CSession>& info) {
    // input-and-camera gives InputAndCamera.
    std::string strName;
    bool bWordStart = true;
    for (const char* p = info.param.pszScript; *p; ++p) {
        if (*p == '-') {
            bWordStart = true;
            continue;
        }
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        strName += bWordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        bWordStart = false;
    }
    // Each script is listed once for each way, so without this ending two tests would share a
    // name, which GoogleTest does not accept.
    return strName + (info.param.eWay == EWay::Server ? "ThroughTheServer" : "Direct");
}

class WirebayHostSession : public WirebayHostTest, public ::testing::WithParamInterface<CSession> {};

// Both ways are held to the same .expected file, so a difference between the server module and the
// direct control shows up as a failure of just one of the two tests.
TEST_P(WirebayHostSession, GivesTheExpectedTranscript) {
    const std::string strScript = GetParam().pszScript;
    CHostRun run = Run(strScript + ".txt", ReadRaw(HostScriptPath(strScript + ".txt")), GetParam().eWay);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, ReadRaw(HostScriptPath(strScript + ".expected")));
    // Error output is not part of the transcript, so it has its own check: a run that exits with 0
    // must still have written nothing there.
    EXPECT_EQ(run.strErr, "");
}

// A new script needs two entries here, one for each way, and its .txt and .expected files in
// tests/host.
INSTANTIATE_TEST_SUITE_P(
    Scripts, WirebayHostSession,
    ::testing::Values(CSession{"startup-and-check", EWay::Server}, CSession{"startup-and-check", EWay::Direct},
                      CSession{"input-and-camera", EWay::Server}, CSession{"input-and-camera", EWay::Direct},
                      CSession{"save-and-restore", EWay::Server}, CSession{"save-and-restore", EWay::Direct},
                      CSession{"instruments-and-logic", EWay::Server}, CSession{"instruments-and-logic", EWay::Direct},
                      CSession{"rotation-dialog", EWay::Server}, CSession{"rotation-dialog", EWay::Direct}),
    SessionName);

TEST_F(WirebayHostTest, ThroughTheServerTheControlIsRegisteredAndMadeByItsClass) {
    const std::optional<std::string> strOld = GetSetting("WIREBAY_REGISTRY");
    // The host is a separate process that takes its environment when it starts, so the variable
    // must be set before Run. The former value, or its absence, is put back straight after, so
    // that later tests in this process are not affected.
    setenv("WIREBAY_REGISTRY", folder.Path("registry.txt").c_str(), 1);
    CHostRun run = Run("one.txt", "call ValidateFinally\n");
    if (strOld)
        setenv("WIREBAY_REGISTRY", strOld->c_str(), 1);
    else
        unsetenv("WIREBAY_REGISTRY");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "> call ValidateFinally\nValidateFinally -> S_OK\n");
    // The class and the module it is in, as registration wrote them.
    const std::string strRegistry = ReadRaw(folder.Path("registry.txt"));
    EXPECT_NE(strRegistry.find("51161891-989D-4D53-A87C-2698E6B58B61"), std::string::npos);
    EXPECT_NE(strRegistry.find("InprocServer32"), std::string::npos);
}

TEST_F(WirebayHostTest, AModuleThatDoesNotLoadIsAUsageError) {
    // Exit code 1 means the host gave up before the script began, which is why the transcript is
    // empty and not even the first line is echoed. A line that fails later gives 2.
    CHostRun run = Run("one.txt", "call ValidateFinally\n", EWay::Server, {"--module", folder.Path("none.so")});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.strOut, "");
    EXPECT_NE(run.strErr.find("wirebay-host: cannot load " + folder.Path("none.so")), std::string::npos) << run.strErr;
}

// ---- Lines the host cannot read --------------------------------------------------------------

TEST_F(WirebayHostTest, AScriptWithABadLineFailsWithItsLineNumber) {
    // The two good lines before the bad one have run and stay in the transcript. The reason then
    // appears twice: in the transcript with the line number alone, and on the error stream with
    // the script's path in front.
    CHostRun run = Run("bad-line.txt", ReadRaw(HostScriptPath("bad-line.txt")));
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strOut,
              "> call putEngineDisp engine\n"
              "putEngineDisp -> S_OK\n"
              "> call InitFunc host thirty\n"
              "error: line 3: bad number 'thirty'\n");
    EXPECT_EQ(run.strErr, "wirebay-host: " + folder.Path("bad-line.txt") + ":3: bad number 'thirty'\n");
}

TEST_F(WirebayHostTest, EachKindOfBadLineIsReportedWithItsNumber) {
    // Each row is one line and the reason expected for it. Well-formed words can be refused for
    // their value too: 40000 is a number but is not taken as an operation mode, and a count of 0
    // is not taken for an answer.
    const struct {
        const char* pszLine;
        const char* pszWhy;
    } kCases[] = {
        {"cal ValidateFinally", "unknown command 'cal'"},
        {"call Validate", "unknown member 'Validate'"},
        {"call ValidateFinally now", "ValidateFinally takes 0 arguments"},
        {"call InitFunc host", "InitFunc takes 2 arguments"},
        {"call setOperationMode 40000", "bad number '40000'"},
        {"call putEngineDisp \"engine\"", "an object argument is engine or null"},
        {"set Colour red", "unknown property 'Colour'"},
        {"set Version CE", "bad character 'CE'"},
        {"get", "get takes a property"},
        {"call InitProto \"unclosed", "a quoted word is not closed"},
        {"call InitProto \"a\\qb\"", "unknown escape \\q"},
        {"answer REQUESTFILE 0 1", "bad count '0'"},
        {"answer SHOWINFO 1 1", "no answer can be given to 'SHOWINFO'"},
        {"box MAYBE", "box takes one of IDOK, IDCANCEL, IDYES, IDNO"},
        {"dialog 111", "dialog takes a template, IDOK or IDCANCEL, and the radio items to check"},
        {"dialog rotation IDOK 206", "bad template 'rotation'"},
        {"dialog 110 IDOK", "no modal dialog has template 110"},
        {"dialog 111 IDYES 206", "a dialog is ended with IDOK or IDCANCEL, not 'IDYES'"},
        {"dialog 111 IDOK ninety", "bad item 'ninety'"},
        {"dialog 111 IDOK 206 209", "209 is no radio item of dialog 111"},
        {"dialog 111 IDOK 1", "1 is no radio item of dialog 111"},
        {"mouse move 10", "a position is X Y, @NAME[,Z] or X,Y,Z"},
        {"mouse click 10 10", "mouse takes move or down"},
        {"mouse down @R9_9", "no terminal or named node 'R9_9' with a position"},
        {"mouse down 1,2", "a position is X Y, @NAME[,Z] or X,Y,Z"},
        {"drag 1 2", "a position is missing"},
        {"timer 0", "timer takes a number of ticks"},
        {"key", "key takes one character"},
        {"show file", "show takes view, scene or file NAME"},
    };
    // The comment and the blank line put in front are counted but not echoed, so the bad line is
    // number 3. The good call after it must leave no output, which shows that the run stops at the
    // error.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszLine);
        // The script reader is the same for both ways; the direct one starts faster.
        CHostRun run = Run("bad.txt", std::string("# two lines before it\n\n") + c.pszLine + "\ncall ValidateFinally\n",
                           EWay::Direct);
        EXPECT_EQ(run.nExit, 2);
        // A line that splits into words is echoed before it is refused.
        std::string strEcho = std::string(c.pszWhy).find("quoted") != std::string::npos ||
                                      std::string(c.pszWhy).find("escape") != std::string::npos
                                  ? ""
                                  : std::string("> ") + c.pszLine + "\n";
        // The echo is chosen by the wording of the reason: "quoted" or "escape" marks a line that
        // could not be split, so nothing precedes the error. A new row whose reason holds either
        // word for another cause would get the wrong expectation.
        EXPECT_EQ(run.strOut, strEcho + "error: line 3: " + c.pszWhy + "\n");
        EXPECT_NE(run.strErr.find(":3: " + std::string(c.pszWhy)), std::string::npos) << run.strErr;
    }
}

TEST_F(WirebayHostTest, AfterDestroyTheControlIsGoneForEveryLineThatNeedsIt) {
    // The timer line still works after destroy, with no timers left to call; only the member call
    // needs the control. That line is well formed, yet it ends the run with 2 like an unreadable
    // one.
    CHostRun run = Run("gone.txt", "destroy\ntimer 1\ncall ValidateFinally\n");
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strOut,
              "> destroy\n"
              "control destroyed; timers running: 0\n"
              "> timer 1\n"
              "tick 1: 0 timer call(s)\n"
              "> call ValidateFinally\n"
              "error: line 3: the control is destroyed\n");
}

TEST_F(WirebayHostTest, TheHostAnswersRequestsAsTheScriptSays) {
    // An answer line gives a count, the answer and perhaps a name, and answers are used up in
    // order. InitProto makes three file requests: the first gets 0, the second gets 1 with
    // quorvel_board.wrl, and the third finds none left and is logged as unanswered.
    CHostRun run = Run("answers.txt",
                       "answer REQUESTFILE 1 0\n"
                       "answer REQUESTFILE 1 1 quorvel_board.wrl\n"
                       "set FileName training.txt\n"
                       "set WebRoot null\n"
                       "get WebRoot\n"
                       "call putEngineDisp engine\n"
                       "call InitFunc host 30\n"
                       "call PutCurPath ${SCRIPT_DIR} \"\"\n"
                       "box IDCANCEL\n"
                       "call InitProto ${SCRIPT_DIR}protos.wrl\n"
                       "key u\n"
                       "key U\n"
                       "call ValidateFinally\n");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // Messages and boxes stand between a command's echo and its result because they arise during
    // the call. Echoes keep ${SCRIPT_DIR} as written, so the text does not depend on the temporary
    // folder. The last line belongs to no command: the dialog goes when the script has ended.
    EXPECT_EQ(
        run.strOut,
        "> answer REQUESTFILE 1 0\n"
        "> answer REQUESTFILE 1 1 quorvel_board.wrl\n"
        "> set FileName training.txt\n"
        "FileName := \"training.txt\" -> S_OK\n"
        "> set WebRoot null\n"
        "WebRoot := null -> S_OK\n"
        "> get WebRoot\n"
        "WebRoot = null -> S_OK\n"
        "> call putEngineDisp engine\n"
        "putEngineDisp -> S_OK\n"
        "> call InitFunc host 30\n"
        "dialog 110 created owner=host\n"
        "InitFunc -> S_OK\n"
        "> call PutCurPath ${SCRIPT_DIR} \"\"\n"
        "PutCurPath -> S_OK\n"
        "> box IDCANCEL\n"
        "> call InitProto ${SCRIPT_DIR}protos.wrl\n"
        "box owner=host caption=\"提示\" text=\"快捷键'U': 实现板的虚线显示 \\n快捷键'O': 切换到背面视角\\n"
        "空格: 切换到正面视角 \\n快捷键'I': 实现线穿过板\" -> IDCANCEL\n"
        "message WM_CIRCUIT_REQUESTFILE name=\"quorvel_board.wrl\" -> answer 0\n"
        "message WM_CIRCUIT_REQUESTFILE name=\"quorvel_Virtualboard.wrl\" -> answer 1 name \"quorvel_board.wrl\"\n"
        "message WM_CIRCUIT_REQUESTFILE name=\"training.txt\" (unanswered)\n"
        "message WM_CIRCUIT_SETFAULT text=\"SetFaul\"\n"
        "message WM_CIRCUIT_SETFAULT text=\"SetFaul\"\n"
        "message WM_CIRCUIT_SETFAULT text=\"SetFaul\"\n"
        "InitProto -> S_OK\n"
        "> key u\n"
        "KeyDown('u') -> S_OK\n"
        "> key U\n"
        "KeyDown('U') -> S_OK\n"
        "> call ValidateFinally\n"
        "message WM_CIRCUIT_VALIDATED wParam=-1 lParam=3\n"
        "dialog 110 shown\n"
        "  item 205:\n"
        "  |     没有任何连接存在。\n"
        "  | \n"
        "  | \n"
        "  | \n"
        "  | \n"
        "ValidateFinally -> S_OK\n"
        "dialog 110 destroyed\n");
}

TEST_F(WirebayHostTest, AScriptThatCannotBeReadIsAUsageError) {
    CHostRun run;
    // RunProgram is called directly, since Run would first write the script whose absence is being
    // tested.
    run.nExit =
        RunProgram({WB_WIREBAY_HOST_PATH, folder.Path("missing.txt")}, folder.Path("out.txt"), folder.Path("err.txt"));
    EXPECT_EQ(run.nExit, 1);
    // In turn: no script, an option alone, an unknown option, two scripts, and --module without
    // its file.
    const std::vector<std::vector<std::string>> vecWrongLines = {
        {}, {"--direct"}, {"--colour", "a.txt"}, {"a.txt", "b.txt"}, {"--module"}};
    for (const auto& vecLine : vecWrongLines) {
        std::vector<std::string> vecArgs = {WB_WIREBAY_HOST_PATH};
        vecArgs.insert(vecArgs.end(), vecLine.begin(), vecLine.end());
        SCOPED_TRACE(vecArgs.size());
        run.nExit = RunProgram(vecArgs, folder.Path("out.txt"), folder.Path("err.txt"));
        EXPECT_EQ(run.nExit, 1);
        // A missing script gives exit code 1 as well, so the usage text is looked for to show that
        // the arguments were refused.
        EXPECT_NE(ReadRaw(folder.Path("err.txt")).find("usage: wirebay-host [--direct] [--module FILE] SCRIPT"),
                  std::string::npos);
    }
}

}  // namespace
