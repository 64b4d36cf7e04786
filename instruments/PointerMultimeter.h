// The pointer multimeter: the digital multimeter's algorithm with its own row of differences
// (no power switch, the range node is the top node "result_" itself, a higher probe ray, and
// it stops at a node it cannot take out of the scene).
#pragma once

#include "instruments/Multimeter.h"

class CPointerMultimeter : public CMultimeter {
public:
    CPointerMultimeter() : CMultimeter(POINTER_MULTIMETER_KIND) {}

protected:
    ~CPointerMultimeter() override = default;
};
