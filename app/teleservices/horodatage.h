#pragma once
// The time stamp of an assertion (`IssueInstant`): the current UTC time with milliseconds,
// "AAAA-MM-JJTHH:MM:SS.mmmZ", read through the runtime's clock.
#include <cstddef>

inline constexpr std::size_t kTailleHorodatage = 30;  // at most 29 characters and terminator

// Writes the time stamp into `tampon` (kTailleHorodatage bytes) and answers it.
char* Horodatage_Assertion(char* tampon);
