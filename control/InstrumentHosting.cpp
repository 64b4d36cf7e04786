// The three instruments: created and placed by AddMeter, given their callbacks, and removed
// from the scene before the control lets them go.
#include "control/CannedReadings.h"
#include "control/ProbeContacts.h"
#include "control/WirebayMain.h"
#include "instruments/Multimeter.h"
#include "instruments/Oscilloscope.h"
#include "instruments/PointerMultimeter.h"

namespace {

// The instrument takes its nodes out of the scene and stops listening to the engine first, so
// that the engine keeps no callback of an instrument that is gone.
template <class T>
void RemoveInstrument(ComPtr<T>& pInstrument) {
    if (!pInstrument) return;
    pInstrument->RemoveFromScene();
    pInstrument.Reset();
}

}  // namespace

void CWirebayMain::RemoveInstruments() {
    RemoveInstrument(pMultimeter);
    RemoveInstrument(pPointerMultimeter);
    RemoveInstrument(pOscilloscope);
}

HRESULT CWirebayMain::DelAddedMeter() {
    RemoveInstruments();
    return S_OK;
}

HRESULT CWirebayMain::AddMeter(BSTR bstrPath, LONG x, LONG y, SHORT ntype) {
    std::u16string strPath = BstrToU16(bstrPath);
    switch (ntype) {
        case METER_TYPE_MULTIMETER:
            RemoveInstrument(pOscilloscope);
            RemoveInstrument(pMultimeter);
            pMultimeter = MakeCom<CMultimeter>();
            pMultimeter->Load(strPath, pEngine);
            pMultimeter->PlaceAt(x, y);
            pMultimeter->pfnMeasure = MeasureMultimeter;
            pMultimeter->pfnRedProbe = MultimeterRedProbeContact;
            pMultimeter->pfnBlackProbe = MultimeterBlackProbeContact;
            break;
        case METER_TYPE_OSCILLOSCOPE:
            RemoveInstrument(pMultimeter);
            RemoveInstrument(pOscilloscope);
            pOscilloscope = MakeCom<COscilloscope>();
            pOscilloscope->Load(x, y, strPath, pEngine);
            pOscilloscope->pfnMeasure = MeasureOscilloscope;
            pOscilloscope->pfnRedProbe = OscilloscopeRedProbeContact;
            pOscilloscope->pfnBlackProbe = OscilloscopeBlackProbeContact;
            break;
        case METER_TYPE_POINTER:
            RemoveInstrument(pPointerMultimeter);
            pPointerMultimeter = MakeCom<CPointerMultimeter>();
            pPointerMultimeter->Load(strPath, pEngine);
            pPointerMultimeter->PlaceAt(x, y);
            pPointerMultimeter->pfnMeasure = MeasurePointerMultimeter;
            pPointerMultimeter->pfnRedProbe = MultimeterRedProbeContact;
            pPointerMultimeter->pfnBlackProbe = PointerMultimeterBlackProbeContact;
            break;
        default:
            break;
    }
    return S_OK;
}
