#pragma once
// Status codes of the rules engine beyond those of the reference data (statuts_referentiel.h),
// and the trace module its classes write under.
#include <cstdint>

#include "statuts_referentiel.h"

namespace regles {

// An attached line whose date differs from its principal line's.
inline constexpr uint16_t REGLES_ERR_DATE_RATTACHEMENT = 0xD106;
// A step of the rules pipeline that is not built yet was asked for (non_disponible_regles.cpp).
inline constexpr uint16_t REGLES_ERR_NON_DISPONIBLE = 0xFFFE;

// Every class of the engine traces under the rules module of the act-coding trace.
inline constexpr uint16_t M = vod::MODULE_REGLES;

}  // namespace regles
