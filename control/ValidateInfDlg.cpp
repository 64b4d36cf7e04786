/*
 * Keeps one hidden, reusable report window and fills it with text on demand. Create makes the
 * window and runs OnInitDialog, which sets nEditId; until then, and again after DestroyWindow, the
 * report and resize methods do nothing. Showing and hiding never touch the text, so a report can
 * be set while the window is hidden. The rectangle in rcEdit is only recorded here and is not
 * passed on to the dialog.
 */
#include "control/ValidateInfDlg.h"

#include "resources/ReportDialog.h"

namespace {

constexpr int REPORT_BUTTON_STRIP = 40;  // room for the OK button below the text

// The lines "a" and "b" give "    a", CR LF, "b", CR LF; an empty section adds nothing, not even
// the indent.
void AppendSection(std::u16string& strText, const std::vector<std::u16string>& vecLines) {
    for (std::size_t i = 0; i < vecLines.size(); ++i) {
        if (i == 0) strText += u"    ";
        strText += vecLines[i];
        strText += u"\r\n";
    }
}

}  // namespace

CValidateInfDlg::~CValidateInfDlg() { DestroyWindow(); }

bool CValidateInfDlg::Create(HWND hParent) {
    // An earlier window goes first, so a failed creation leaves none, while hParentWnd already
    // names the new parent.
    DestroyWindow();
    hParentWnd = hParent;
    m_pDialog = UserInterface().CreateModeless(IDD_VALIDATEINF, hParent);
    if (!m_pDialog) return false;
    OnInitDialog();
    m_pDialog->Show(false);
    return true;
}

void CValidateInfDlg::DestroyWindow() {
    m_pDialog.reset();
    // Cleared together with the window, because a non-zero id tells the other methods that the
    // edit control exists.
    nEditId = 0;
}

void CValidateInfDlg::ShowWindow(bool bShow) {
    if (m_pDialog) m_pDialog->Show(bShow);
}

bool CValidateInfDlg::IsWindowVisible() const { return m_pDialog && m_pDialog->IsVisible(); }

std::u16string CValidateInfDlg::FormatReport(const std::vector<std::u16string>& vecErrorInfo,
                                             const std::vector<std::u16string>& vecMaterialInfo,
                                             const std::vector<std::u16string>& vecMissingInfo) {
    // The separators are added even around empty sections: three empty lists give four CR LF
    // pairs.
    std::u16string strText;
    AppendSection(strText, vecErrorInfo);
    strText += u"\r\n\r\n";
    AppendSection(strText, vecMaterialInfo);
    strText += u"\r\n\r\n";
    AppendSection(strText, vecMissingInfo);
    return strText;
}

void CValidateInfDlg::ShowReport(const std::vector<std::u16string>& vecErrorInfo,
                                 const std::vector<std::u16string>& vecMaterialInfo,
                                 const std::vector<std::u16string>& vecMissingInfo) {
    // The id is tested as well, since a window whose template lacks the edit item exists with
    // nEditId still 0.
    if (!m_pDialog || nEditId == 0) return;
    m_pDialog->SetItemText(nEditId, FormatReport(vecErrorInfo, vecMaterialInfo, vecMissingInfo));
}

std::u16string CValidateInfDlg::GetReportText() const {
    if (!m_pDialog || nEditId == 0) return std::u16string();
    return m_pDialog->GetItemText(nEditId);
}

void CValidateInfDlg::OnInitDialog() {
    const CReportDialogTemplate& dlgTemplate = ReportDialogTemplate();
    if (!dlgTemplate.Item(IDC_VALIDATEINF_EDIT)) return;
    nEditId = IDC_VALIDATEINF_EDIT;
    // The template's size is in dialog units and is converted, so that rcEdit holds pixels as it
    // does after OnSize.
    rcEdit = CEditRect{0, 0, ReportUnitsToPixelsX(dlgTemplate.cx), ReportUnitsToPixelsY(dlgTemplate.cy)};
    // The headless windows have no geometry to centre over; the owner is remembered instead.
    bCentred = true;
}

void CValidateInfDlg::OnSize(int cx, int cy) {
    if (nEditId == 0) return;
    // A height of 300 gives a bottom of 260; a height of 30 gives -10, which is raised to 0 so the
    // rectangle never turns inside out.
    int nBottom = cy - REPORT_BUTTON_STRIP;
    rcEdit = CEditRect{0, 0, cx < 0 ? 0 : cx, nBottom < 0 ? 0 : nBottom};
}

void CValidateInfDlg::OnCommand(int nCommandId) {
    // Hiding keeps the window and its text for the next ShowWindow; other command ids are ignored.
    if (nCommandId == IDC_VALIDATEINF_OK || nCommandId == IDC_VALIDATEINF_CANCEL) ShowWindow(false);
}
