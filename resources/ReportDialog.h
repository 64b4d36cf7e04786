// Dialog template 110: the report of the final check. A popup with a caption and a system menu
// whose frame cannot be resized, an OK button and one edit control that takes the report text.
// Positions and sizes are in dialog units; the template's size is its client area.
#pragma once

constexpr int IDD_VALIDATEINF = 110;
constexpr int IDC_VALIDATEINF_EDIT = 205;
constexpr int IDC_VALIDATEINF_OK = 1;      // IDOK
constexpr int IDC_VALIDATEINF_CANCEL = 2;  // IDCANCEL: also the caption's close box

enum class EReportItemKind { PushButton, Edit };

struct CReportDialogItem {
    int nId = 0;
    EReportItemKind eKind = EReportItemKind::PushButton;
    const char16_t* pszText = u"";
    int x = 0, y = 0, cx = 0, cy = 0;
    bool bMultiLine = false;
    bool bAutoHScroll = false;
    bool bBorder = false;
    bool bTabStop = false;
    bool bScrollBars = false;
};

struct CReportDialogTemplate {
    int nId = 0;
    const char16_t* pszCaption = u"";
    int cx = 0, cy = 0;
    bool bPopup = false;
    bool bCaption = false;
    bool bSystemMenu = false;
    bool bResizableFrame = false;
    const CReportDialogItem* pItems = nullptr;
    int nItems = 0;

    const CReportDialogItem* Item(int nItemId) const;
};

const CReportDialogTemplate& ReportDialogTemplate();

// Dialog units to pixels with the dialog font's base units (2 pixels per unit either way).
int ReportUnitsToPixelsX(int nUnits);
int ReportUnitsToPixelsY(int nUnits);
