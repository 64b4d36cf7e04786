/*
 * Sorts the top nodes of a loaded model into range node and body, and turns events from the range
 * node into measurements whose texts go back to that same node. A probe event runs from
 * HandleEvent through OnProbeMoved to Measure and UpdateDisplay; a power event takes the same last
 * two steps through OnPower. The value comes from the host's pfnMeasure and stays in pReading
 * until the next Measure. Load has to come before PlaceAt, which needs the engine, and before the
 * setters, which write to pRangeNode.
 */
#include "instruments/Multimeter.h"

#include <exception>

#include "platform/win/Numbers.h"
#include "scene/FieldRef.h"
#include "scene/VrmlFieldHelper.h"

// Filled by position, so the values must keep the member order of CMultimeterKind: two
// neighbouring bools swapped would still compile.
const CMultimeterKind MULTIMETER_KIND = {
    u"result",
    true,
    u"AB",
    u"获取万用表主体失败！",
    {METER_EVENT_RED_BOX, METER_EVENT_BLACK_BOX, METER_EVENT_POWER, METER_EVENT_SUCCESS},
    true,
    0.03f,
    false,
    true,
    {u"传入的引擎出错！", u"文件路径出错！", u"载入万能表失败，因为获取节点数失败！",
     u"载入万能表失败，因为获取根节点失败！", u"载入万能表失败，因为获取根节点失败！",
     u"载入万能表失败，因为获取单个节点失败！", u"MultimeterNode", false},
};

const CMultimeterKind POINTER_MULTIMETER_KIND = {
    u"result_",
    false,
    u"PointMultimeter",
    u"获取指针万用表主体失败！",
    {METER_EVENT_RED_BOX, METER_EVENT_BLACK_BOX},
    false,
    0.5f,
    true,
    false,
    {u"传入的引擎出错！", u"文件路径出错！", u"载入指针万能表失败，因为获取节点数失败！",
     u"载入指针万能表失败，因为获取根节点失败！", u"载入指针万能表失败，因为获取根节点失败！",
     u"载入指针万能表失败，因为获取单个节点失败！", u"MeterNode_", true},
};

namespace {

// Each id listed in a vecEvents row needs a case here, or AdviseEvents would pass on a null field
// name.
const char16_t* EventField(LONG nId) {
    switch (nId) {
        case METER_EVENT_RED_BOX:
            return u"red_box";
        case METER_EVENT_BLACK_BOX:
            return u"black_box";
        case METER_EVENT_POWER:
            return u"Power_out";
        case METER_EVENT_SUCCESS:
            return u"success_out";
        default:
            return nullptr;
    }
}

}  // namespace

// m_kind is a reference, so the row has to outlive the instrument; both rows are namespace-scope
// constants.
CMultimeter::CMultimeter(const CMultimeterKind& kind) : CInstrument(kind.texts), m_kind(kind) {}

CMultimeter::~CMultimeter() {
    if (m_kind.bRemoveOnDestroy) RemoveModel();
}

int CMultimeter::Load(const std::u16string& strPath, IVrmlEngine* pNewEngine) {
    // Cleared before the load is tried, so PlaceAt works again even after a load that failed.
    bPlaced = false;
    if (LoadModel(strPath, pNewEngine) != 0) return 1;
    if (!m_kind.bModeAtRangeNode) SetMode(2);
    return 0;
}

void CMultimeter::TakeTopNode(IVrmlNode* pNode) {
    // Only the range node gives 0, and ClassifyNode has stored it by then, which AdviseEvents and
    // SetMode rely on.
    if (ClassifyNode(pNode) != 0) return;
    AdviseEvents(this);
    if (m_kind.bModeAtRangeNode) SetMode(2);
}

int CMultimeter::ClassifyNode(IVrmlNode* pNode) {
    ComPtr<IVrmlField> pNameField = CFieldRef(pNode).Select(u"_object_name_").GetField();
    // A top node without the name field is passed over with no message.
    if (!pNameField) return -1;
    ComBstr bstrName;
    if (FAILED(CFieldRef(pNameField.Get()).GetString(bstrName.GetAddress()))) {
        ShowBox(u"获取新加的节点的值失败!", u"提示");
        return -1;
    }
    const std::u16string strName = bstrName.Str();
    if (strName == m_kind.pszRangeName) {
        pRangeNode = m_kind.bRangeIsChild ? CFieldRef(pNode).Select(u"children").SelectChild(0).GetNode()
                                          : ComPtr<IVrmlNode>(pNode);
        if (!pRangeNode) {
            ShowBox(u"获取档位节点失败！", u"提示");
            return -1;
        }
        return 0;
    }
    if (strName == m_kind.pszBodyName) {
        // Held in a local first, so a failure keeps the earlier pBodyNode; pRangeNode above is
        // overwritten even by null.
        ComPtr<IVrmlNode> pBody = CFieldRef(pNode).Select(u"children").SelectChild(0).GetNode();
        if (!pBody) {
            ShowBox(m_kind.pszBodyFailure, u"提示");
            return -1;
        }
        pBodyNode = pBody;
        return 1;
    }
    return strName == u"Viewpoint" ? 2 : -1;
}

void CMultimeter::AdviseEvents(IVRMLEventCallback* pCallback) {
    if (!pRangeNode) return;
    for (LONG nId : m_kind.vecEvents) AdviseField(pRangeNode, EventField(nId), nId, pCallback);
}

int CMultimeter::PlaceAt(LONG x, LONG y) {
    if (!pEngine) return 1;
    if (bPlaced) return 0;
    ComPtr<IVrmlNodeArray> pHits;
    // GetPickPoint takes no coordinates, so the pick at (x, y) has to come first; the hits
    // themselves are not used.
    pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf());
    ComVariant varPoint;
    if (SUCCEEDED(pEngine->GetPickPoint(&varPoint))) {
        SetBodyTranslation(&varPoint);
        // The host gets the point as SetBodyTranslation left it. A pick at (4, 2, -3) puts the
        // body at (0, 2, -3) and hands the host (0, -2, 3).
        if (pfnPlace) pfnPlace(this, &varPoint);
    }
    strRedPoint.clear();
    strBlackPoint.clear();
    bPowerOn = false;
    // Set even when no point was found, so a later call does nothing until a new load or
    // ForgetPlacing.
    bPlaced = true;
    return 0;
}

bool CMultimeter::SetBodyTranslation(VARIANT* pPoint) {
    float afPoint[3];
    if (!pBodyNode || !pPoint || FAILED(g_FieldHelper.VariantToFloats(pPoint, afPoint, 3))) return true;
    const float afBody[3] = {0, afPoint[1], afPoint[2]};
    ComVariant varBody;
    g_FieldHelper.FloatsToVariant(&varBody, afBody, 3);
    CFieldRef(pBodyNode).Select(u"translation").SetValue(varBody);
    const float afLeft[3] = {0, -afPoint[1], -afPoint[2]};
    ComVariant varLeft;
    if (SUCCEEDED(g_FieldHelper.FloatsToVariant(&varLeft, afLeft, 3))) varLeft.Detach(pPoint);
    return true;
}

HRESULT CMultimeter::HandleEvent(LONG nId, IUnknown* pValue) {
    if (nId == METER_EVENT_RED_BOX || nId == METER_EVENT_BLACK_BOX) {
        ComPtr<IVrmlPickInfo> pPick = PickOf(pValue);
        // A value without a pick counts as handled: nothing is measured and the display stays as
        // it is.
        if (!pPick) return S_OK;
        int nResult = OnProbeMoved(nId == METER_EVENT_RED_BOX ? EProbe::Red : EProbe::Black, std::move(pPick));
        return nResult == 0 ? S_OK : S_FALSE;
    }
    if (nId == METER_EVENT_POWER && m_kind.bPowerSwitch) return OnPower();
    return S_OK;
}

int CMultimeter::OnProbeMoved(EProbe eProbe, ComPtr<IVrmlPickInfo> pPick) {
    FollowProbe(eProbe, pPick, pRangeNode, {m_kind.fUpOffset, false});
    pPick.Reset();
    try {
        Measure(0);
    } catch (const std::exception&) {
        ShowBox(u"测量失败", u"提示");
        return 1;
    }
    UpdateDisplay();
    return 0;
}

HRESULT CMultimeter::OnPower() {
    bPowerOn = !bPowerOn;
    // Switching off, or on with a contact still empty, leaves reading and display untouched.
    if (!bPowerOn || strRedPoint.empty() || strBlackPoint.empty()) return S_OK;
    try {
        Measure(0);
    } catch (const std::exception&) {
        return S_FALSE;
    }
    UpdateDisplay();
    return S_OK;
}

CMultimeterReading* CMultimeter::Measure(int nMode) {
    // Dropped first, so a missing or throwing callback leaves no old reading for UpdateDisplay to
    // show.
    pReading.reset();
    if (!pfnMeasure) return nullptr;
    try {
        // pReading deletes the result, so the callback must return an object made with new, or
        // null.
        pReading.reset(pfnMeasure(this, nMode));
    } catch (...) {
        pReading.reset();
    }
    return pReading.get();
}

HRESULT CMultimeter::UpdateDisplay() {
    if (!pReading) return S_FALSE;
    const CMultimeterReading reading = *pReading;  // a setter's box may let a host measure again
    // The setters' results are not looked at: one failed write shows its box and the others still
    // follow.
    SetV(reading.fV, reading.bDC);
    SetA(reading.fA, reading.bDC);
    SetR(reading.fR);
    SetConnect(reading.bConnect);
    return StampDisplay(pRangeNode);
}

void CMultimeter::SetMode(int nMode) {
    if (pRangeNode) CFieldRef(pRangeNode).Select(u"set_Mode").SetInt(nMode);
}

HRESULT CMultimeter::SetText(const char16_t* pszField, const std::u16string& strText, const char16_t* pszFailure) {
    HRESULT hr = CFieldRef(pRangeNode).Select(pszField).SetString(ComBstr(strText));
    if (FAILED(hr)) ShowBox(pszFailure, u"警告");
    return hr;
}

HRESULT CMultimeter::SetV(float fValue, bool bDC) {
    return SetText(u"Set_V", DisplayValueText(fValue, bDC), u"设置电压值失败");
}

HRESULT CMultimeter::SetA(float fValue, bool bDC) {
    return SetText(u"set_A", DisplayValueText(fValue, bDC), u"设置电流值失败");
}

HRESULT CMultimeter::SetR(float fValue) { return SetText(u"set_R", FormatFixed(fValue), u"设置电阻值失败"); }

HRESULT CMultimeter::SetConnect(bool bConnect) {
    return SetText(u"set_connect", bConnect ? u"1" : u"0", u"设置通断失败");
}
