// Dialog template 111: the rotation dialog. A modal frame with a caption and a system menu, in
// the font "MS Shell Dlg" 9 point; OK, Cancel, a label and four automatic radio buttons, one per
// quarter turn (205 + n stands for n quarter turns). Positions and sizes are in dialog units.
#pragma once

constexpr int IDD_SETROTATION = 111;
constexpr int IDC_ROTATION_OK = 1;       // IDOK, the default button
constexpr int IDC_ROTATION_CANCEL = 2;   // IDCANCEL
constexpr int IDC_ROTATION_STATIC = -1;  // the label has no identifier of its own
constexpr int IDC_ROTATION_0 = 205;
constexpr int IDC_ROTATION_90 = 206;
constexpr int IDC_ROTATION_180 = 207;
constexpr int IDC_ROTATION_270 = 208;

enum class ERotationItemKind { DefPushButton, PushButton, Static, AutoRadioButton };

struct CRotationDialogItem {
    int nId = 0;
    ERotationItemKind eKind = ERotationItemKind::PushButton;
    const char16_t* pszText = u"";
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct CRotationDialogTemplate {
    int nId = 0;
    const char16_t* pszCaption = u"";
    const char16_t* pszFont = u"";
    int nFontPoints = 0;
    int cx = 0, cy = 0;
    bool bModalFrame = false;
    bool bCaption = false;
    bool bSystemMenu = false;
    const CRotationDialogItem* pItems = nullptr;
    int nItems = 0;

    // The item of that identifier; null for none (and for the label's -1).
    const CRotationDialogItem* Item(int nItemId) const;
};

const CRotationDialogTemplate& RotationDialogTemplate();
