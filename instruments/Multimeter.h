// The two multimeters: the digital one (CMultimeter) and the pointer one (CPointerMultimeter,
// Multimeter/PointerMultimeter.h). One algorithm; what differs between them is one row of
// CMultimeterKind.
//
// The model: top nodes with an SFString "_object_name_"; the range node takes the display
// eventIns ("set_Mode" SFInt32, "set_red"/"set_black" SFVec3f, "Set_V", "set_A", "set_R",
// "set_connect" SFString, "set_reset" SFTime) and raises "red_box"/"black_box" (SFVec3f values
// that answer IVrmlPickInfo), and on the digital one "Power_out" and "success_out"; the body
// node's "translation" places the instrument. Terminals that the own search understands carry
// "@operate" or "@oprate" in their "_object_name_".
#pragma once

#include <memory>
#include <vector>

#include "instruments/Instrument.h"

// What one multimeter class is.
struct CMultimeterKind {
    const char16_t* pszRangeName;  // "_object_name_" of the top node that leads to the range node
    bool bRangeIsChild;            // the range node is child 0 of that node's "children" (else the node)
    const char16_t* pszBodyName;   // the top node whose child 0 is the body
    const char16_t* pszBodyFailure;
    std::vector<LONG> vecEvents;  // advised, in this order
    bool bPowerSwitch;
    float fUpOffset;         // added to the y of the probe vector
    bool bModeAtRangeNode;   // SetMode(2) when the range node is met, else at the end of the load
    bool bRemoveOnDestroy;   // the destructor takes the model out of the scene itself
    CInstrumentTexts texts;  // load and removal
};

extern const CMultimeterKind MULTIMETER_KIND;
extern const CMultimeterKind POINTER_MULTIMETER_KIND;

class CMultimeter : public CInstrument {
public:
    // A new reading for the multimeter (the instruments pass mode 0); the multimeter owns it.
    using MeasureCallback = CMultimeterReading* (*)(CMultimeter* pMeter, int nMode);

    // The digital multimeter.
    CMultimeter() : CMultimeter(MULTIMETER_KIND) {}

    // 0 loaded; 1 after the class's message (what was done by then stays done).
    int Load(const std::u16string& strPath, IVrmlEngine* pNewEngine);
    // Once per load: the body to the picked point (x made 0), contacts emptied, power off.
    // 1 without an engine, else 0.
    int PlaceAt(LONG x, LONG y);
    // Without a body or a point of three floats: nothing. Else the body's "translation"
    // becomes (0, y, z) and the point is left holding (0, -y, -z). True.
    bool SetBodyTranslation(VARIANT* pPoint);
    // 0 range node, 1 body node, 2 "Viewpoint", -1 anything else or a failure (with its message).
    int ClassifyNode(IVrmlNode* pNode);
    void AdviseEvents(IVRMLEventCallback* pCallback) override;

    // 0, or 1 after a failure caught while measuring.
    int OnRedProbeMoved(ComPtr<IVrmlPickInfo> pPick) { return OnProbeMoved(EProbe::Red, std::move(pPick)); }
    int OnBlackProbeMoved(ComPtr<IVrmlPickInfo> pPick) { return OnProbeMoved(EProbe::Black, std::move(pPick)); }

    CMultimeterReading* Measure(int nMode);
    // S_FALSE without a reading; else the four texts, then "set_reset" := the engine's time
    // (the failure of GetTime, or the result of that write).
    HRESULT UpdateDisplay();
    void SetMode(int nMode);
    HRESULT SetV(float fValue, bool bDC);
    HRESULT SetA(float fValue, bool bDC);
    HRESULT SetR(float fValue);
    HRESULT SetConnect(bool bConnect);

    const CMultimeterKind& Kind() const { return m_kind; }

    MeasureCallback pfnMeasure = nullptr;
    std::unique_ptr<CMultimeterReading> pReading;
    ComPtr<IVrmlNode> pRangeNode;
    ComPtr<IVrmlNode> pBodyNode;
    bool bPlaced = false;
    bool bPowerOn = false;

protected:
    explicit CMultimeter(const CMultimeterKind& kind);
    ~CMultimeter() override;

    void TakeTopNode(IVrmlNode* pNode) override;
    HRESULT HandleEvent(LONG nId, IUnknown* pValue) override;
    void ForgetPlacing() override { bPlaced = false; }

private:
    int OnProbeMoved(EProbe eProbe, ComPtr<IVrmlPickInfo> pPick);
    HRESULT OnPower();
    HRESULT SetText(const char16_t* pszField, const std::u16string& strText, const char16_t* pszFailure);

    const CMultimeterKind& m_kind;
};
