#pragma once
// Traces of kobosx. Diagnostic lines go to category "KOB" of the common services' trace facade,
// only while the switch bActivationTrace is on (cadre_kob.h: kob::tracer): level 1 for the
// entry and exit lines ("<name> >> IN", "<name> << OUT"), 2 for values, 5 for errors; the
// module number says which stretch of work wrote the line.
#include <cstddef>
#include <cstdint>

#include "export.h"

// Sets the trace facade up for category "KOB" from the configuration folder given (from key
// RepertoireConfigTrace of section commun when it has fewer than 2 characters), the log file
// being KOB.log. Does not switch the framework's own lines on: the library initialisation does,
// when the configuration asks for them. Opening mode, module and level only appear in the
// trace line. Returns the guard's code or the facade's status.
THELVANE_EXPORT uint16_t KOB_InitTrace(const char* pcCheminConfiguration,
                                       const char* pcModeOuverture, uint16_t usModule,
                                       uint8_t ucNiveau);

namespace kob {

inline constexpr const char* CATEGORIE = "KOB";
// Longest text of one line handed to the facade.
inline constexpr std::size_t LONGUEUR_MAX_LIGNE = 5000;

}  // namespace kob
