// The report dialog of the final check: a modeless dialog made from template 110, owned by the
// control. It shows the three report sections as one text in its edit control; OK and the
// close box only hide it, so that the next check can show it again.
//
// The dialog's message handling is the set of On* members: the user interface (or a test)
// calls them as the window would receive the messages. The edit control's place is kept here
// in client pixels, since the dialog interface has no item geometry of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/UserInterface.h"

struct CEditRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CEditRect&) const = default;
};

class CValidateInfDlg {
public:
    CValidateInfDlg() = default;
    ~CValidateInfDlg();
    CValidateInfDlg(const CValidateInfDlg&) = delete;
    CValidateInfDlg& operator=(const CValidateInfDlg&) = delete;

    // Makes the window from template 110, hidden, with the parent as owner. False (and no
    // window) when the user interface cannot make it.
    bool Create(HWND hParent);
    bool HasWindow() const { return m_pDialog != nullptr; }
    void DestroyWindow();
    // Shows or hides the window; nothing without one.
    void ShowWindow(bool bShow);
    bool IsWindowVisible() const;

    // Puts the sections into the edit control and repaints it; nothing without a window.
    void ShowReport(const std::vector<std::u16string>& vecErrorInfo, const std::vector<std::u16string>& vecMaterialInfo,
                    const std::vector<std::u16string>& vecMissingInfo);
    // The text ShowReport puts there: every line ends in CR LF, the first line of a section is
    // indented by four blanks, and two CR LF pairs follow the first and the second section.
    static std::u16string FormatReport(const std::vector<std::u16string>& vecErrorInfo,
                                       const std::vector<std::u16string>& vecMaterialInfo,
                                       const std::vector<std::u16string>& vecMissingInfo);
    // What the edit control holds (empty without a window).
    std::u16string GetReportText() const;

    // Message handling.
    void OnInitDialog();             // the edit control fills the client area; the dialog is centred
    void OnSize(int cx, int cy);     // the edit control fills it less a 40-pixel strip at the bottom
    void OnCommand(int nCommandId);  // OK (1) and cancel (2) hide the dialog

    HWND hParentWnd = nullptr;
    int nEditId = 0;  // the edit control, once the dialog is initialised
    CEditRect rcEdit;
    bool bCentred = false;

private:
    std::unique_ptr<IDialog> m_pDialog;
};
