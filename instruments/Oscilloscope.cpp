/*
 * Loads an oscilloscope model, places it at a picked point and refreshes its dial from a host
 * callback. While the model loads, ClassifyNode finds the dial; Load then places the model and
 * advises the dial's events, in that order. The events handled here lead to MeasureAndShow, which
 * keeps the callback's result in pReading and writes voltage and frequency to the dial. Events,
 * probes and display all work on pDialNode, so without a dial no event is advised.
 */
#include "instruments/Oscilloscope.h"

#include <exception>

#include "platform/win/Numbers.h"
#include "scene/FieldRef.h"
#include "scene/VrmlFieldHelper.h"

namespace {

const CInstrumentTexts OSCILLOSCOPE_TEXTS = {
    u"传入的场景或引擎出错!",
    u"示波器路径出错！",
    u"载入万能表失败，因为获取节点数失败！",
    u"载入万能表失败，因为获取根节点失败！",
    u"载入万能表失败，因为添加到根节点失败！",
    u"载入万能表失败，因为获取单个节点失败！",
    u"MeterNode_",
    true,
};

struct CScopeEvent {
    LONG nId;
    const char16_t* pszField;
};
// A new event needs a row here to be advised and a case in HandleEvent to have an effect.
constexpr CScopeEvent SCOPE_EVENTS[] = {
    {METER_EVENT_RED_BOX, u"red_box"},
    {METER_EVENT_BLACK_BOX, u"black_box"},
    {METER_EVENT_POWER, u"Power_out"},
    {METER_EVENT_DIGIT_OPTION, u"digitOption_out"},
};

constexpr const char16_t* PLACE_NODE_NAME = u"$200";

}  // namespace

COscilloscope::COscilloscope() : CInstrument(OSCILLOSCOPE_TEXTS) {}

int COscilloscope::Load(LONG x, LONG y, const std::u16string& strPath, IVrmlEngine* pNewEngine) {
    if (LoadModel(strPath, pNewEngine) != 0) return 1;
    // The result is not looked at: a model without the place node still loads and gets its events.
    PlaceAt(x, y);
    AdviseEvents(this);
    return 0;
}

int COscilloscope::ClassifyNode(IVrmlNode* pNode) {
    if (!pNode) {
        ShowBox(u"获取表盘节点失败，传入了空指针", u"警告");
        return 1;
    }
    ComBstr bstrName;
    if (FAILED(CFieldRef(pNode).Select(u"_object_name_").GetString(bstrName.GetAddress()))) {
        ShowBox(u"获取新加的节点的值失败!", u"警告");
        return 1;
    }
    if (bstrName.Str() != u"result") return 1;
    // Stored before the dial is looked up, so pResultNode is set even when the missing dial makes
    // this return 1.
    pResultNode = pNode;
    pDialNode = CFieldRef(pNode).Select(u"children").SelectChild(0).GetNode();
    if (!pDialNode) {
        ShowBox(u"获取表盘节点失败!", u"警告");
        return 1;
    }
    return 0;
}

bool COscilloscope::PlaceAt(LONG x, LONG y) {
    if (!pEngine) return false;
    ComPtr<IVrmlNodeArray> pHits;
    // GetPickPoint takes no coordinates and relies on this pick; the hits are not used.
    pEngine->Pick(x, y, pHits.ReleaseAndGetAddressOf());
    ComVariant varPoint;
    pEngine->GetPickPoint(&varPoint);
    // The host sees the point as picked, before the shift below and even when the place node turns
    // out to be missing.
    if (pfnPlace) pfnPlace(this, &varPoint);

    ComPtr<IVrmlNodeCollection> pNamed;
    ComPtr<IVrmlNode> pPlace;
    if (FAILED(pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf())) || !pNamed ||
        FAILED(pNamed->Item(ComVariant(PLACE_NODE_NAME), pPlace.ReleaseAndGetAddressOf())) || !pPlace)
        return false;
    pPlaceNode = pPlace;
    float afPoint[3];
    if (SUCCEEDED(g_FieldHelper.VariantToFloats(&varPoint, afPoint, 3))) {
        // x is dropped and z moves up by 1: a pick at (4, 2, -3) gives (0, 2, -2). A point that
        // does not convert to three floats leaves the translation alone, and the result is still
        // true.
        const float afPlace[3] = {0, afPoint[1], afPoint[2] + 1.0f};
        ComVariant varPlace;
        g_FieldHelper.FloatsToVariant(&varPlace, afPlace, 3);
        CFieldRef(pPlaceNode).Select(u"translation").SetValue(varPlace);
    }
    return true;
}

void COscilloscope::AdviseEvents(IVRMLEventCallback* pCallback) {
    if (!pDialNode) return;
    for (const auto& event : SCOPE_EVENTS) AdviseField(pDialNode, event.pszField, event.nId, pCallback);
}

HRESULT COscilloscope::HandleEvent(LONG nId, IUnknown* pValue) {
    switch (nId) {
        case METER_EVENT_RED_BOX:
        case METER_EVENT_BLACK_BOX: {
            // A move that carries a pick calls pfnMeasure twice, once in the probe handler and
            // once below; the HRESULT comes from the second round alone.
            if (ComPtr<IVrmlPickInfo> pPick = PickOf(pValue)) {
                if (nId == METER_EVENT_RED_BOX)
                    OnRedProbeMoved(std::move(pPick));
                else
                    OnBlackProbeMoved(std::move(pPick));
            }
            // Measured once more, also when the value carried no pick.
            return MeasureAndShow() ? S_OK : S_FALSE;
        }
        case METER_EVENT_POWER:
            // Power needs both contacts before it measures; the digit option enters below this
            // test and measures without them.
            if (strRedPoint.empty() || strBlackPoint.empty()) return S_OK;
            [[fallthrough]];
        case METER_EVENT_DIGIT_OPTION:
            if (MeasureAndShow()) return S_OK;
            ShowBox(u"测试失败", u"警告");
            return S_FALSE;
        default:
            return S_OK;
    }
}

int COscilloscope::OnRedProbeMoved(ComPtr<IVrmlPickInfo> pPick) {
    FollowProbe(EProbe::Red, pPick, pDialNode, {PROBE_UP_OFFSET, true});
    // The pick is released before the host's callback runs.
    pPick.Reset();
    if (MeasureAndShow()) return 0;
    ShowBox(u"测量失败", u"提示");
    return 1;
}

int COscilloscope::OnBlackProbeMoved(ComPtr<IVrmlPickInfo> pPick) {
    FollowProbe(EProbe::Black, pPick, pDialNode, {PROBE_UP_OFFSET, true});
    pPick.Reset();
    return MeasureAndShow() ? 0 : 1;
}

// True means that no exception got this far. Without a reading UpdateDisplay writes nothing, the
// dial keeps its old values and the result is still true.
bool COscilloscope::MeasureAndShow() {
    try {
        Measure();
        UpdateDisplay();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

COscilloscopeReading* COscilloscope::Measure() {
    pReading.reset();
    if (!pfnMeasure) return nullptr;
    try {
        // pReading takes ownership, so the callback must return an object made with new, or null.
        pReading.reset(pfnMeasure(this, 0));
    } catch (...) {
        pReading.reset();
        ShowBox(u"万用表测量值错误", u"警告");
    }
    return pReading.get();
}

HRESULT COscilloscope::UpdateDisplay() {
    if (!pReading) return S_FALSE;
    // Copied because Measure replaces pReading and may run again while a setter's message box is
    // open.
    const COscilloscopeReading reading = *pReading;
    SetV(reading.fV, reading.bDC);
    SetFrequency(reading.nFrequency);
    return StampDisplay(pDialNode);
}

HRESULT COscilloscope::SetV(float fValue, bool bDC) {
    HRESULT hr = CFieldRef(pDialNode).Select(u"Set_V").SetString(ComBstr(DisplayValueText(fValue, bDC)));
    if (FAILED(hr)) ShowBox(u"设置电压值失败", u"警告");
    return hr;
}

void COscilloscope::SetFrequency(int nFrequency) {
    // The dial is tested first, so a scope without one stays silent instead of showing the box;
    // the next two setters do the same.
    if (pDialNode && FAILED(CFieldRef(pDialNode).Select(u"set_frequency").SetInt(nFrequency)))
        ShowBox(u"波形频率设置失败", u"警告");
}

void COscilloscope::SetDigitOption(int nOption) {
    if (pDialNode && FAILED(CFieldRef(pDialNode).Select(u"set_digitOption").SetInt(nOption)))
        ShowBox(u"波形输入失败", u"警告");
}

void COscilloscope::SetBaseline(float fBaseline) {
    if (pDialNode && FAILED(CFieldRef(pDialNode).Select(u"set_Baseline").SetFloat(fBaseline)))
        ShowBox(u"波形振幅设置失败", u"警告");
}
