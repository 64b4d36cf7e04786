// Locale-independent number formatting and reading, with the C runtime's results in the
// classic locale ("%d", "%f", "%g", atoi, atof, wcstol with a 32-bit long that saturates).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/ComBase.h"

std::u16string FormatInt(long long v);                      // "%d"
std::u16string FormatFixed(double v, int precision = 6);    // "%f", "%.3f"
std::u16string FormatGeneral(double v, int precision = 6);  // "%g"

// atoi / atof: leading white space, optional sign, as many digits as form a number; 0 when none.
// atoi saturates at the 32-bit limits.
int AtoI(std::u16string_view s);
double AtoF(std::u16string_view s);
// wcstol with a 32-bit long: base 0, 8, 10 or 16 as the C runtime takes it; *endIndex (when
// given) is the index after the last character used (0 when nothing was read); saturates at
// LONG_MIN/LONG_MAX.
LONG WcsToL(std::u16string_view s, std::size_t* endIndex, int base);
// strtod on the '.' form; *endIndex as for WcsToL.
double WcsToD(std::u16string_view s, std::size_t* endIndex);
