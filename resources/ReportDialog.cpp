/*
 * Holds one dialog's layout as compile-time constants; callers take the template by reference and
 * look a control up by its identifier in the template's item array.
 */
#include "resources/ReportDialog.h"

namespace {

// The values follow CReportDialogItem's field order: x, y, cx and cy come before the five flags.
constexpr CReportDialogItem kReportItems[] = {
    {IDC_VALIDATEINF_OK, EReportItemKind::PushButton, u"确定", 185, 246, 50, 14, false, false, false, true, false},
    {IDC_VALIDATEINF_EDIT, EReportItemKind::Edit, u"", 51, 25, 194, 124, true, true, true, true, false},
};

constexpr CReportDialogTemplate kReportTemplate = {
    IDD_VALIDATEINF,
    u"验证信息",
    399,
    261,
    true,
    true,
    true,
    false,
    kReportItems,
    static_cast<int>(sizeof(kReportItems) / sizeof(kReportItems[0])),
};

}  // namespace

// Searches in table order, so the first match wins.
const CReportDialogItem* CReportDialogTemplate::Item(int nItemId) const {
    for (int i = 0; i < nItems; ++i)
        if (pItems[i].nId == nItemId) return &pItems[i];
    return nullptr;
}

const CReportDialogTemplate& ReportDialogTemplate() { return kReportTemplate; }

int ReportUnitsToPixelsX(int nUnits) { return nUnits * 2; }
int ReportUnitsToPixelsY(int nUnits) { return nUnits * 2; }
