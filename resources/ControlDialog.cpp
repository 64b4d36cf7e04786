/*
 * Derives the control's initial extent from its fixed dialog template, converting dialog units to
 * pixels and then to HIMETRIC.
 */
#include "resources/ControlDialog.h"

#include "resources/ReportDialog.h"

namespace {

constexpr CControlDialogTemplate kControlTemplate = {IDD_WIREBAYMAIN, 186, 95, true, true};

constexpr LONG HIMETRIC_PER_INCH = 2540;
constexpr LONG PIXELS_PER_INCH = 96;

LONG PixelsToHimetric(int nPixels) {
    // Adding half the divisor rounds non-negative sizes: 2 pixels give (5080 + 48) / 96 = 53,
    // where plain division gives 52.
    return static_cast<LONG>((nPixels * HIMETRIC_PER_INCH + PIXELS_PER_INCH / 2) / PIXELS_PER_INCH);
}

}  // namespace

const CControlDialogTemplate& ControlDialogTemplate() { return kControlTemplate; }

SIZEL ControlExtentHimetric() {
    const CControlDialogTemplate& dlg = ControlDialogTemplate();
    return {PixelsToHimetric(ReportUnitsToPixelsX(dlg.cx)), PixelsToHimetric(ReportUnitsToPixelsY(dlg.cy))};
}
