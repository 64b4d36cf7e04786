// The final check: the made connections from the welds and wires, the check against the
// schematic, the two counts for the host, the report, and the running lights when all is well.
#include "control/HostMessages.h"
#include "control/WirebayMain.h"

namespace {

constexpr std::size_t REPORT_CLEAN_LINES = 1;  // a section that finds nothing wrong holds one line

bool IsCleanSection(const std::vector<std::u16string>& vecSection) { return vecSection.size() <= REPORT_CLEAN_LINES; }

}  // namespace

HRESULT CWirebayMain::ValidateFinally() {
    if (!pValidator) return S_OK;
    pValidator->SetInputs(&vecSavedElements, &vecSchematicGroups, &vecElements, &vecWireMaterials);
    CollectWeldConnections();

    std::vector<std::u16string> vecErrorInfo, vecMaterialInfo, vecMissingInfo;
    std::vector<ConnectGroup> vecWiringGroups;
    // Memory ran out: there is no check to report, and a report of nothing would read as clean.
    if (!pValidator->Validate(vecUserConnections, vecErrorInfo, vecMaterialInfo, vecMissingInfo, vecWiringGroups))
        return E_OUTOFMEMORY;
    SendValidated(hHostWnd, CWiringValidator::MissingGroupCount(vecMissingInfo),
                  CWiringValidator::RequiredConnectionCount(vecSchematicGroups));

    // The wired circuit is built as the check has always built it; nothing here reads it, so a
    // model that could not be built changes nothing.
    std::vector<CTouchPoint*> vecWiredTouchPoints;
    std::vector<CElectricLine*> vecWiredLines;
    std::vector<CElectricElement*> vecWiredElements;
    pValidator->BuildWiredCircuit(vecWiringGroups, vecWiredTouchPoints, vecWiredLines, vecWiredElements);
    ReleaseWiredCircuit(vecWiredTouchPoints, vecWiredLines, vecWiredElements);

    if (pValidateInfDlg) {
        pValidateInfDlg->ShowReport(vecErrorInfo, vecMaterialInfo, vecMissingInfo);
        pValidateInfDlg->ShowWindow(true);
    }

    if (IsCleanSection(vecErrorInfo) && IsCleanSection(vecMaterialInfo) && IsCleanSection(vecMissingInfo))
        StartLampChase();
    return S_OK;
}

void CWirebayMain::CollectWeldConnections() {
    // The list always tells the wiring as it is now: empty when nothing is wired.
    vecUserConnections.clear();
    vecWeldPinPairs.clear();
    if (!pAssembleObj || !pConnectionManage) return;
    ::CollectWeldConnections(pAssembleObj->vecWeldPoints, pConnectionManage->listLine, p3WeldBox, vecSavedElements,
                             vecWeldPinPairs, vecUserConnections);
}

bool CWirebayMain::IsPointInWeldBox(const CPoint3& p3Point, const CPoint3& p3WeldPos, const CPoint3& p3Box) const {
    return ::IsPointInWeldBox(p3Point, p3WeldPos, p3Box);
}
