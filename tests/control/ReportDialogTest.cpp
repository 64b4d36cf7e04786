// The report dialog: template 110, the report text, the layout of its edit control, and OK and
// the close box that only hide it.
#include "ControlTestSupport.h"
#include "resources/ReportDialog.h"

namespace {

using Lines = std::vector<std::u16string>;

TEST(ReportDialogTest, TheTemplateIsTheReportDialog) {
    const CReportDialogTemplate& t = ReportDialogTemplate();
    EXPECT_EQ(t.nId, 110);
    EXPECT_EQ(std::u16string(t.pszCaption), u"验证信息");
    EXPECT_EQ(t.cx, 399);
    EXPECT_EQ(t.cy, 261);
    EXPECT_TRUE(t.bPopup && t.bCaption && t.bSystemMenu);
    EXPECT_FALSE(t.bResizableFrame);
    ASSERT_EQ(t.nItems, 2);
    const CReportDialogItem* pOk = t.Item(1);
    ASSERT_TRUE(pOk);
    EXPECT_EQ(pOk->eKind, EReportItemKind::PushButton);
    EXPECT_EQ(std::u16string(pOk->pszText), u"确定");
    EXPECT_EQ((std::vector<int>{pOk->x, pOk->y, pOk->cx, pOk->cy}), (std::vector<int>{185, 246, 50, 14}));
    const CReportDialogItem* pEdit = t.Item(205);
    ASSERT_TRUE(pEdit);
    EXPECT_EQ(pEdit->eKind, EReportItemKind::Edit);
    EXPECT_EQ((std::vector<int>{pEdit->x, pEdit->y, pEdit->cx, pEdit->cy}), (std::vector<int>{51, 25, 194, 124}));
    EXPECT_TRUE(pEdit->bMultiLine && pEdit->bAutoHScroll && pEdit->bBorder && pEdit->bTabStop);
    EXPECT_FALSE(pEdit->bScrollBars);
    EXPECT_EQ(t.Item(2), nullptr);
}

TEST(ReportDialogTest, TheReportIndentsEachSectionAndSeparatesThem) {
    const struct {
        const char* pszWhy;
        Lines vecError, vecMaterial, vecMissing;
        std::u16string strText;
    } kCases[] = {
        {"one, zero and two lines", {u"e1"}, {}, {u"m1", u"m2"}, u"    e1\r\n\r\n\r\n\r\n\r\n    m1\r\nm2\r\n"},
        {"nothing at all", {}, {}, {}, u"\r\n\r\n\r\n\r\n"},
        {"one line each", {u"a"}, {u"b"}, {u"c"}, u"    a\r\n\r\n\r\n    b\r\n\r\n\r\n    c\r\n"},
        {"a header with line ends inside",
         {u"h\r\nx", u"1"},
         {u"b"},
         {},
         u"    h\r\nx\r\n1\r\n\r\n\r\n    b\r\n\r\n\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhy);
        EXPECT_EQ(CValidateInfDlg::FormatReport(c.vecError, c.vecMaterial, c.vecMissing), c.strText);
    }
}

TEST(ReportDialogTest, TheDialogIsMadeHiddenShowsTheTextAndOkOrCancelOnlyHideIt) {
    CRecordingUiScope ui;
    CHostWindow window([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    CValidateInfDlg dlg;
    EXPECT_FALSE(dlg.HasWindow());
    dlg.ShowReport({u"x"}, {}, {});  // nothing without a window
    ASSERT_TRUE(dlg.Create(window.Handle()));
    ASSERT_EQ(ui->vecDialogs.size(), 1u);
    const CRecordedDialog& rec = *ui->vecDialogs[0];
    EXPECT_EQ(rec.nTemplateId, 110);
    EXPECT_EQ(rec.hwndOwner, window.Handle());
    EXPECT_FALSE(rec.bVisible);
    // Initialised: the edit control fills the client area.
    EXPECT_EQ(dlg.nEditId, 205);
    EXPECT_EQ(dlg.rcEdit, (CEditRect{0, 0, ReportUnitsToPixelsX(399), ReportUnitsToPixelsY(261)}));
    EXPECT_TRUE(dlg.bCentred);

    dlg.ShowReport({u"e"}, {u"m"}, {u"x"});
    dlg.ShowWindow(true);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_EQ(rec.Text(205), u"    e\r\n\r\n\r\n    m\r\n\r\n\r\n    x\r\n");
    EXPECT_EQ(dlg.GetReportText(), rec.Text(205));

    for (int nCommand : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(nCommand);
        dlg.ShowWindow(true);
        dlg.OnCommand(nCommand);
        EXPECT_FALSE(rec.bVisible);
        EXPECT_TRUE(rec.bAlive);
        EXPECT_TRUE(dlg.HasWindow());
    }
    dlg.ShowWindow(true);
    dlg.OnCommand(205);  // any other command leaves it
    EXPECT_TRUE(rec.bVisible);

    // A size change leaves a strip of 40 pixels at the bottom for the button.
    dlg.OnSize(500, 300);
    EXPECT_EQ(dlg.rcEdit, (CEditRect{0, 0, 500, 260}));
    dlg.OnSize(100, 40);
    EXPECT_EQ(dlg.rcEdit, (CEditRect{0, 0, 100, 0}));
    dlg.OnSize(100, 10);
    EXPECT_EQ(dlg.rcEdit, (CEditRect{0, 0, 100, 0}));

    dlg.DestroyWindow();
    EXPECT_FALSE(rec.bAlive);
    EXPECT_FALSE(dlg.HasWindow());
    EXPECT_EQ(dlg.GetReportText(), u"");
}

TEST(ReportDialogTest, ADialogThatCannotBeMadeLeavesAnObjectWithoutAWindow) {
    CRecordingUiScope ui;
    ui->setFailingTemplates.insert(110);
    CValidateInfDlg dlg;
    EXPECT_FALSE(dlg.Create(nullptr));
    EXPECT_FALSE(dlg.HasWindow());
    dlg.ShowReport({u"x"}, {}, {});
    dlg.ShowWindow(true);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(dlg.GetReportText(), u"");
}

}  // namespace
