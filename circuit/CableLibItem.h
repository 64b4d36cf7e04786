// One cable row of the cable library that the host passes in. The control's wire-material list,
// which the wiring check reads through a connection's nWireIndex, holds these rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CCableLibItem {
public:
    std::int32_t nId = 0;  // also the wire id compared with a pin's nNeedLineId
    std::u16string strName;
    std::u16string strColor;
    std::u16string strItem3;
    std::u16string strSize;
    std::u16string strItem5;
    std::u16string strItem6;
    std::u16string strItem7;
    std::u16string strItem8;
    std::int32_t nItem9 = 0;
    std::array<float, 3> p3Color{};
};
