// The modal rotation dialog (template 111): four choices of quarter turns, which can be changed
// only while the device is still draggable. It lives for one run.
//
//     CSetRotationDlg dlg;
//     dlg.SetRotation(device.nRotation, device.bDraggable);
//     if (dlg.DoModal(hParent) != IDCANCEL) device.nRotation = dlg.GetRotation();
#pragma once

#include "platform/win/UserInterface.h"

class CSetRotationDlg {
public:
    static constexpr UINT WM_INITDIALOG = 0x0110;
    static constexpr UINT WM_COMMAND = 0x0111;

    void SetRotation(int nQuarterTurns, bool bEnableChoices);
    int GetRotation() const { return nRotation; }

    // Runs the platform's modal loop; the identifier of the button that ended it.
    int DoModal(HWND hParent);

    // The message map: WM_INITDIALOG, WM_COMMAND with IDOK or IDCANCEL. False for a message
    // left to the platform's default handling.
    bool ProcessWindowMessage(IDialog& dlg, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    // Sets the choices up; TRUE so that the platform sets the focus.
    LRESULT OnInitDialog(IDialog& dlg);
    void OnOK(IDialog& dlg);
    void OnCancel(IDialog& dlg);

    int nRotation = 0;     // quarter turns, 0 to 3
    bool bEnable = false;  // the choices can be changed
};
