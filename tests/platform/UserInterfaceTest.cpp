/*
 * Tests the two implementations behind UserInterface(): the headless one that is in place by
 * default, and the recording one that a CRecordingUiScope installs for as long as it lives.
 * MessageBox, OutputDebugString and the dialog calls go to whichever is installed. Headless calls
 * print to standard error and answer by themselves. Recording calls keep a record of each box,
 * dialog and debug text, and take their answers from queues that the test fills before making the
 * call.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/RecordingUserInterface.h"
#include "platform/win/UserInterface.h"

namespace {

// The cast is done on the address, so another implementation gives null instead of throwing.
bool RecordingInstalled() { return dynamic_cast<CRecordingUserInterface*>(&UserInterface()) != nullptr; }

TEST(UserInterface, MessageBoxesAreRecordedWithOwnerAndCaption) {
    CRecordingUiScope ui;
    CHostWindow host([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    struct {
        HWND hwnd;
        std::u16string strText;
        Caption caption;
        UINT uType;
    } cases[] = {
        {host.Handle(), u"电路图读取错误", Caption(u"提示"), MB_OK},
        {host.Handle(), u"保存完成", Caption(u""), MB_OK},
        {nullptr, u"CAssembleObj::LoadAssemble 错误的配置文件", std::nullopt, MB_OK | MB_ICONERROR},
    };
    // No answers are queued, so every box falls back to IDOK.
    for (const auto& c : cases) EXPECT_EQ(MessageBox(c.hwnd, c.strText, c.caption, c.uType), IDOK);
    ASSERT_EQ(ui->vecBoxes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ui->vecBoxes[i].hwndOwner, cases[i].hwnd);
        EXPECT_EQ(ui->vecBoxes[i].strText, cases[i].strText);
        EXPECT_EQ(ui->vecBoxes[i].caption, cases[i].caption);
        EXPECT_EQ(ui->vecBoxes[i].uType, cases[i].uType);
    }
    EXPECT_TRUE(ui->vecBoxes[1].caption.has_value());   // empty, not absent
    EXPECT_FALSE(ui->vecBoxes[2].caption.has_value());  // absent
}

TEST(UserInterface, PresetAnswersAreGivenInOrderThenOk) {
    CRecordingUiScope ui;
    ui->queBoxAnswers = {IDNO, IDCANCEL};
    EXPECT_EQ(MessageBox(nullptr, u"a", std::nullopt, MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, u"b", std::nullopt, MB_OKCANCEL), IDCANCEL);
    // The queue is empty by now, and the box type is left to its default.
    EXPECT_EQ(MessageBox(nullptr, u"c", std::nullopt), IDOK);
    EXPECT_EQ(ui->vecBoxes[0].nAnswer, IDNO);
    EXPECT_EQ(ui->LastBox()->strText, u"c");
}

TEST(UserInterface, ScopePutsTheHeadlessInterfaceBack) {
    EXPECT_FALSE(RecordingInstalled());
    {
        CRecordingUiScope ui;
        EXPECT_TRUE(RecordingInstalled());
        EXPECT_EQ(&UserInterface(), &ui.Ui());
    }
    EXPECT_FALSE(RecordingInstalled());
}

TEST(UserInterface, HeadlessBoxesPrintToStandardErrorAndAnswer) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, u"解密失败!", Caption(u"提示")), IDOK);
    EXPECT_EQ(MessageBox(nullptr, u"保存完成", Caption(u"")), IDOK);
    // Without a user, a box with a Yes button answers IDYES, with or without Cancel, and a plain
    // one answers IDOK.
    EXPECT_EQ(MessageBox(nullptr, u"x", std::nullopt, MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBox(nullptr, u"y", std::nullopt, MB_YESNOCANCEL), IDYES);
    OutputDebugString(u"R_1\r\n");
    std::string err = testing::internal::GetCapturedStderr();
    // A missing caption prints as Error, while an empty one prints as empty brackets. Boxes get a
    // newline added, but debug text goes out as it is, with its own line ending.
    EXPECT_EQ(err, "[提示] 解密失败!\n[] 保存完成\n[Error] x\n[Error] y\nR_1\r\n");
}

TEST(UserInterface, HeadlessDialogs) {
    auto dlg = UserInterface().CreateModeless(110, nullptr);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->IsVisible());
    dlg->SetItemText(205, u"line");
    testing::internal::CaptureStderr();
    // Setting the text prints nothing. It is Show that writes the text, after the template number.
    dlg->Show(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dialog 110] line\n");
    int seenAnswer = 0;
    // The init callback may be null. The done callback still runs, and gets the same IDCANCEL that
    // RunModal returns.
    EXPECT_EQ(UserInterface().RunModal(111, nullptr, nullptr, [&](IDialog&, int answer) { seenAnswer = answer; }),
              IDCANCEL);
    EXPECT_EQ(seenAnswer, IDCANCEL);
}

TEST(UserInterface, ModelessDialogRecordOutlivesTheDialog) {
    CRecordingUiScope ui;
    CHostWindow host([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    auto dlg = UserInterface().CreateModeless(110, host.Handle());
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(ui->vecDialogs.size(), 1u);
    // Each record sits behind its own pointer, so this address stays good when vecDialogs grows.
    // It must not be used after ui is gone.
    const CRecordedDialog* rec = ui->vecDialogs[0].get();
    EXPECT_FALSE(rec->bVisible);
    dlg->SetItemText(205, u"无错误");
    dlg->CheckItem(3, true);
    dlg->Show(true);
    EXPECT_EQ(dlg->GetItemText(205), u"无错误");
    // An item that was never set reads as empty text, not as an error.
    EXPECT_EQ(dlg->GetItemText(999), u"");
    EXPECT_TRUE(dlg->IsVisible());
    auto dlg2 = UserInterface().CreateModeless(120, nullptr);  // more records do not move the first
    // Destroying the dialog clears bAlive and bVisible in its record, but the texts, the checks
    // and the show count stay readable.
    dlg.reset();
    EXPECT_EQ(rec, ui->LastDialog(110));
    EXPECT_EQ(rec->nTemplateId, 110);
    EXPECT_EQ(rec->hwndOwner, host.Handle());
    EXPECT_FALSE(rec->bModal);
    EXPECT_EQ(rec->Text(205), u"无错误");
    EXPECT_TRUE(rec->Checked(3));
    EXPECT_EQ(rec->nShowCount, 1);
    EXPECT_FALSE(rec->bAlive);
    EXPECT_FALSE(rec->bVisible);
    EXPECT_TRUE(ui->LastDialog(120)->bAlive);
}

TEST(UserInterface, ModalDialogTakesPresetItemsAfterInit) {
    CRecordingUiScope ui;
    // Each preset holds the button to answer with and the items to set before it, as pairs of item
    // id and checked state. They are used up in order, one for each RunModal.
    ui->queModalAnswers.push_back(CModalAnswer{IDOK, {{205, false}, {207, true}}, {}});
    ui->queModalAnswers.push_back(CModalAnswer{IDOK, {{205, false}, {208, true}}, {}});
    ui->queModalAnswers.push_back(CModalAnswer{IDCANCEL, {{205, false}, {206, true}}, {}});
    // What the rotation dialog does: init checks the current turn, done reads the first checked.
    auto run = [&](int nRotation, bool bEnable) {
        // Starting from the current turn means that a cancelled dialog gives back the value it was
        // opened with.
        int result = nRotation;
        int answer = UserInterface().RunModal(
            111, nullptr,
            [&](IDialog& d) {
                for (int id = 205; id <= 208; ++id) {
                    d.EnableItem(id, bEnable);
                    d.CheckItem(id, false);
                }
                // A turn of 1 to 3 checks item 206 to 208. Any other value falls back to 205,
                // which stands for 0.
                d.CheckItem(205 + (nRotation >= 1 && nRotation <= 3 ? nRotation : 0), true);
            },
            [&](IDialog& d, int a) {
                // Cancel leaves before the items are read, so the third run stays at 3 although
                // its preset checked 206.
                if (a != IDOK) return;
                for (int id = 205; id <= 208; ++id)
                    if (d.IsItemChecked(id)) {
                        result = id - 205;
                        break;
                    }
            });
        return std::make_pair(answer, result);
    };
    // Init checks 205, then the preset clears 205 and checks 207, so done reads 207 - 205 = 2.
    // Were the preset applied before init, init would wipe it.
    EXPECT_EQ(run(0, true), std::make_pair(IDOK, 2));
    EXPECT_EQ(run(1, false), std::make_pair(IDOK, 1));  // disabled: the user could not change it
    EXPECT_EQ(run(3, true), std::make_pair(IDCANCEL, 3));
    EXPECT_EQ(run(2, true), std::make_pair(IDOK, 2));  // no preset left: OK with nothing changed
    ASSERT_EQ(ui->vecDialogs.size(), 4u);
    EXPECT_TRUE(ui->vecDialogs[0]->bModal);
    EXPECT_EQ(ui->vecDialogs[0]->nAnswer, IDOK);
    EXPECT_EQ(ui->vecDialogs[2]->nAnswer, IDCANCEL);
    // The second run disabled its items in init, so the preset could not clear 206 or check 208,
    // and the record shows what init left.
    EXPECT_FALSE(ui->vecDialogs[1]->Enabled(206));
    EXPECT_TRUE(ui->vecDialogs[1]->Checked(206));
    EXPECT_FALSE(ui->vecDialogs[1]->Checked(208));
}

TEST(UserInterface, TemplatesThatCannotBeMade) {
    CRecordingUiScope ui;
    ui->setFailingTemplates = {110, 111};
    EXPECT_EQ(UserInterface().CreateModeless(110, nullptr), nullptr);
    bool called = false;
    EXPECT_EQ(UserInterface().RunModal(
                  111, nullptr, [&](IDialog&) { called = true; }, nullptr),
              IDCANCEL);
    // A template that cannot be made gives IDCANCEL before init is reached, and no record is added
    // for either kind of dialog.
    EXPECT_FALSE(called);
    EXPECT_TRUE(ui->vecDialogs.empty());
}

TEST(UserInterface, DebugOutputIsRecorded) {
    CRecordingUiScope ui;
    OutputDebugString(u"R_1\r\n");
    OutputDebugString(u"K_2\r\n");
    EXPECT_EQ(ui->vecDebug, (std::vector<std::u16string>{u"R_1\r\n", u"K_2\r\n"}));
    EXPECT_EQ(ui->DebugText(), u"R_1\r\nK_2\r\n");
}

}  // namespace
