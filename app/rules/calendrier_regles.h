#pragma once
// The weekday tests of the tariff rules: an act dated on a Sunday or a Saturday may carry the
// Sunday and public holiday modifier. The date is an act date text whose first 8 characters are
// AAAAMMJJ (the act line's date field may run on with a time); a text whose first 8 characters
// are not all digits is neither day.
#include <cstdint>

// 1 when the day is a Sunday, else 0.
int32_t EstDimanche(const char* date);
// 1 when the day is a Saturday, else 0.
int32_t EstSamedi(const char* date);
