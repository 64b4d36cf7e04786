/*
 * Lets the user choose a quarter turn in a modal dialog and keeps the result in nRotation.
 * SetRotation must come before DoModal, which turns the platform's two callbacks into
 * WM_INITDIALOG and WM_COMMAND for ProcessWindowMessage. The first fills the choices from
 * nRotation, and OK writes the checked one back; Cancel leaves it as it was.
 */
#include "assembly/SetRotationDlg.h"

#include "resources/RotationDialog.h"

namespace {

// The index is the number of quarter turns, so the order matters to both OnInitDialog and OnOK.
constexpr int kChoices[] = {IDC_ROTATION_0, IDC_ROTATION_90, IDC_ROTATION_180, IDC_ROTATION_270};

}  // namespace

void CSetRotationDlg::SetRotation(int nQuarterTurns, bool bEnableChoices) {
    nRotation = nQuarterTurns;
    bEnable = bEnableChoices;
}

int CSetRotationDlg::DoModal(HWND hParent) {
    return UserInterface().RunModal(
        IDD_SETROTATION, hParent,
        [this](IDialog& dlg) {
            LRESULT lResult = 0;
            ProcessWindowMessage(dlg, WM_INITDIALOG, 0, 0, lResult);
        },
        [this](IDialog& dlg, int nButton) {
            LRESULT lResult = 0;
            ProcessWindowMessage(dlg, WM_COMMAND, static_cast<WPARAM>(nButton), 0, lResult);
        });
}

bool CSetRotationDlg::ProcessWindowMessage(IDialog& dlg, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
    lResult = 0;
    if (uMsg == WM_INITDIALOG) {
        lResult = OnInitDialog(dlg);
        return true;
    }
    if (uMsg != WM_COMMAND) return false;
    // The control identifier is the low word.
    int nId = static_cast<int>(wParam & 0xFFFF);
    if (nId == IDOK) {
        OnOK(dlg);
        return true;
    }
    if (nId == IDCANCEL) {
        OnCancel(dlg);
        return true;
    }
    return false;
}

LRESULT CSetRotationDlg::OnInitDialog(IDialog& dlg) {
    for (int nId : kChoices) {
        dlg.EnableItem(nId, bEnable);
        dlg.CheckItem(nId, false);
    }
    // A turn outside 1 to 3 shows as 0: both 4 and -1 check IDC_ROTATION_0.
    int nChecked = nRotation >= 1 && nRotation <= 3 ? kChoices[nRotation] : IDC_ROTATION_0;
    dlg.CheckItem(nChecked, true);
    return TRUE;
}

void CSetRotationDlg::OnOK(IDialog& dlg) {
    // With no choice checked, nRotation keeps its earlier value.
    for (int n = 0; n < 4; ++n)
        if (dlg.IsItemChecked(kChoices[n])) {
            nRotation = n;
            break;
        }
}

// The platform ends the run with IDCANCEL; the turn keeps its value.
void CSetRotationDlg::OnCancel(IDialog&) {}
