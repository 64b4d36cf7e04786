// The oscilloscope: loads its model, places itself at the picked point, follows its two probes,
// its power switch and its digit option, and shows a reading as a voltage text, a frequency, a
// digit option and a baseline.
//
// The model: a top node "result" (by "_object_name_") whose child 0 is the dial; the dial takes
// "Set_V" (SFString), "set_frequency", "set_digitOption" (SFInt32), "set_Baseline" (SFFloat),
// "set_reset" (SFTime), "set_red", "set_black" (SFVec3f) and raises "red_box", "black_box"
// (SFVec3f values that answer IVrmlPickInfo), "Power_out" and "digitOption_out"; a node with the
// DEF name "$200" has the "translation" that places the model. Every top node carries an
// "_object_name_".
#pragma once

#include <memory>

#include "instruments/Instrument.h"

class COscilloscope : public CInstrument {
public:
    using MeasureCallback = COscilloscopeReading* (*)(COscilloscope* pScope, int nMode);

    COscilloscope();

    // Loads the model, then places it at (x, y) and advises its events. 0 loaded, 1 after the
    // message of what failed (what was done by then stays done).
    int Load(LONG x, LONG y, const std::u16string& strPath, IVrmlEngine* pNewEngine);
    // 0 when the node was "result" and the dial was taken, else 1 (with a message where it
    // could not be read).
    int ClassifyNode(IVrmlNode* pNode);
    // "$200" to (0, y, z + 1) of the picked point. False when there is no "$200".
    bool PlaceAt(LONG x, LONG y);
    void AdviseEvents(IVRMLEventCallback* pCallback) override;

    // 0, or 1 after a failure caught while measuring.
    int OnRedProbeMoved(ComPtr<IVrmlPickInfo> pPick);
    int OnBlackProbeMoved(ComPtr<IVrmlPickInfo> pPick);

    COscilloscopeReading* Measure();
    // S_FALSE without a reading; else "Set_V", "set_frequency", then "set_reset" := the engine's
    // time (the failure of GetTime, or the result of that write).
    HRESULT UpdateDisplay();
    HRESULT SetV(float fValue, bool bDC);
    // Without a dial these three do nothing.
    void SetFrequency(int nFrequency);
    void SetDigitOption(int nOption);
    void SetBaseline(float fBaseline);

    MeasureCallback pfnMeasure = nullptr;
    std::unique_ptr<COscilloscopeReading> pReading;
    ComPtr<IVrmlNode> pDialNode;
    ComPtr<IVrmlNode> pResultNode;
    ComPtr<IVrmlNode> pPlaceNode;

protected:
    ~COscilloscope() override = default;

    void TakeTopNode(IVrmlNode* pNode) override { ClassifyNode(pNode); }
    HRESULT HandleEvent(LONG nId, IUnknown* pValue) override;

private:
    // Measure and UpdateDisplay; false after a failure caught on the way.
    bool MeasureAndShow();
};
