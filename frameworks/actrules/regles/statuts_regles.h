#pragma once
// Status codes of the rules engine beyond those of the reference data (statuts_referentiel.h),
// and the trace module its classes write under.
#include <cstdint>

#include "statuts_referentiel.h"

namespace regles {

// An attached line whose date differs from its principal line's.
inline constexpr uint16_t REGLES_ERR_DATE_RATTACHEMENT = 0xD106;
// Regulatory checks: the prestation is a grouping code; two acts of an association are
// incompatible; the reference date is before the birth date.
inline constexpr uint16_t REGLES_ERR_CODE_REGROUPEMENT = 0xD110;
inline constexpr uint16_t REGLES_ERR_ASSOCIATION_INCOMPATIBLE = 0xD111;
inline constexpr uint16_t REGLES_ERR_AVANT_NAISSANCE = 0xD113;
// Exoneration of prevention: the act's only exoneration code is a prevention one but the line is
// not declared as prevention; the line is declared as prevention but the act has no such code.
inline constexpr uint16_t REGLES_ERR_PREVENTION_NON_DECLAREE = 0xD112;
inline constexpr uint16_t REGLES_ERR_PREVENTION_SANS_CODE = 0xD115;
// An amount (unit price or base) takes more than 7 characters in cents.
inline constexpr uint16_t REGLES_ERR_DEPASSEMENT = 0xD123;

// Every class of the engine traces under the rules module of the act-coding trace.
inline constexpr uint16_t M = vod::MODULE_REGLES;

}  // namespace regles
