// Control-logic mode: the four lists go to the outside control-logic component, and on the
// way back the click animations of the elements it listed are started.
#include "control/WirebayMain.h"
#include "scene/VrmlFieldHelper.h"

HRESULT CWirebayMain::SwitchToControlLogic() {
    bControlLogic = true;
    if (pControlLogic) pControlLogic->Enter(&vecLogicArg1, &vecLogicArg2, &vecLogicArg3, &vecLogicElements);
    return S_OK;
}

HRESULT CWirebayMain::SwitchToConnection() {
    for (CElectricElement* pElement : vecLogicElements) {
        if (!pElement || pElement->vecAnimations.empty()) continue;
        ComPtr<IVrmlNode> pAnimNode = pElement->vecAnimations.front().pAnimNode.As<IVrmlNode>();
        ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pAnimNode, u"SetClick_in");
        LONG nType = 0;
        if (!pField || FAILED(pField->GetType(&nType)) || nType != VRML_TYPE_SFTIME || !pEngine) continue;
        DOUBLE dNow = 0;
        ComPtr<IVrmlSFTime> pTime = pField.As<IVrmlSFTime>();
        if (pTime && SUCCEEDED(pEngine->GetTime(&dNow))) pTime->Set(dNow);
    }
    if (pControlLogic) pControlLogic->Leave();
    bControlLogic = false;
    return S_OK;
}

HRESULT CWirebayMain::SetV(FLOAT fValue) {
    fSetV = fValue;
    return S_OK;
}

HRESULT CWirebayMain::SetElementElectricInfo(BSTR, FLOAT, FLOAT, FLOAT, FLOAT) { return S_OK; }
