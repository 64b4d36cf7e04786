/*
 * Describes one dialog as constant data, which callers reach through a single accessor and search
 * by control identifier. The pointers handed out refer to static tables and stay valid for the
 * whole program.
 */
#include "resources/RotationDialog.h"

namespace {

constexpr CRotationDialogItem kRotationItems[] = {
    {IDC_ROTATION_OK, ERotationItemKind::DefPushButton, u"确定", 51, 109, 50, 14},
    {IDC_ROTATION_CANCEL, ERotationItemKind::PushButton, u"取消", 210, 111, 50, 14},
    {IDC_ROTATION_STATIC, ERotationItemKind::Static, u"请选择旋转角度：", 16, 46, 56, 8},
    {IDC_ROTATION_0, ERotationItemKind::AutoRadioButton, u"0", 85, 45, 20, 10},
    {IDC_ROTATION_90, ERotationItemKind::AutoRadioButton, u"90", 131, 44, 24, 10},
    {IDC_ROTATION_180, ERotationItemKind::AutoRadioButton, u"180", 179, 44, 28, 10},
    {IDC_ROTATION_270, ERotationItemKind::AutoRadioButton, u"270", 234, 44, 28, 10},
};

constexpr CRotationDialogTemplate kRotationTemplate = {
    IDD_SETROTATION,
    u"设置旋转角度",
    u"MS Shell Dlg",
    9,
    301,
    133,
    true,
    true,
    true,
    kRotationItems,
    static_cast<int>(sizeof(kRotationItems) / sizeof(kRotationItems[0])),
};

}  // namespace

const CRotationDialogItem* CRotationDialogTemplate::Item(int nItemId) const {
    // The table does hold an entry with this identifier, so without this line the search would
    // return the label. It can still be reached by walking pItems.
    if (nItemId == IDC_ROTATION_STATIC) return nullptr;
    for (int i = 0; i < nItems; ++i)
        if (pItems[i].nId == nItemId) return &pItems[i];
    return nullptr;
}

// A reference to the constant itself, so callers must not free it.
const CRotationDialogTemplate& RotationDialogTemplate() { return kRotationTemplate; }
