// The control's measure callbacks: the fixed readings of the stock training pages. A reading
// depends only on the control's PageID and the instrument's two contacts; every page not in the
// table, and every contact that matches no row, gives the defaults. The callback allocates the
// block and the instrument owns it.
//
// Defaults: multimeter fV 0, fR 0, fA 0, no continuity, direct current; the pointer multimeter
// the same with fR -1; oscilloscope fV 0, nFrequency 20, alternating current. The multimeters'
// callbacks first put their multimeter into range mode 2; the oscilloscope's sets the digit
// option 2 and the baseline 0 on every call, and a matching page sets them again.
//
// Without a live control (g_pMainControl) or an instrument: no reading (null) and nothing sent.
#pragma once

#include "instruments/Multimeter.h"
#include "instruments/Oscilloscope.h"

CMultimeterReading* MeasureMultimeter(CMultimeter* pMeter, int nMode);
CMultimeterReading* MeasurePointerMultimeter(CMultimeter* pMeter, int nMode);
COscilloscopeReading* MeasureOscilloscope(COscilloscope* pScope, int nMode);
