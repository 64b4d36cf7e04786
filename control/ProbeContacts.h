// The control's probe-contact callbacks: which terminal a probe of an instrument touches.
//
// Each casts the ray from the eye through the probe's point (raised by PROBE_UP_OFFSET), reads
// the object names of the hits in order and forms the contact: the element name of the last
// device root before the terminal (a name with "@0" or "@1" and two "@" at least; the text
// before the first "@"), then the terminal's name from its first "_" on (R3@@0 then R_1 gives
// R3_1). A contact that differs from the instrument's is stored in it and sent to the host with
// WM_CIRCUIT_SHOWINFO; then the result is true. Otherwise (a ray that hits nothing, a point that
// cannot be read, no new contact) the result is false for the multimeters, so that they search
// by themselves, and true for the oscilloscope. Without an instrument: false.
//
// The pick comes with a reference for the callee, released on every path. The control is
// reached through g_pMainControl; without one the callbacks search nothing and give the
// result of "no new contact".
#pragma once

#include "instruments/Instrument.h"

bool MultimeterRedProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick);
bool MultimeterBlackProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick);
bool PointerMultimeterBlackProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick);
bool OscilloscopeRedProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick);
bool OscilloscopeBlackProbeContact(CInstrument* pInstrument, IVrmlPickInfo* pPick);
