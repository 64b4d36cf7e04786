// The start-up modes given to InitFunc and the operation modes of the next click.
#pragma once

#include <cstdint>

constexpr std::int32_t MODE_ASSEMBLY = 30;       // the assembly and wiring page
constexpr std::int32_t MODE_OPERATE_WIRED = 25;  // handed to the assembly object and the wiring
constexpr std::int32_t MODE_OPERATE = 12;        // handed to the assembly object
constexpr std::int32_t MODE_NOAUTOMATION = 5;    // handed to the assembly object

constexpr std::int32_t WORKMODE_NORMAL = 0;
constexpr std::int32_t WORKMODE_ADDWELD = 1;
constexpr std::int32_t WORKMODE_DELETEWELD = 3;
