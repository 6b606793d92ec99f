#pragma once
// The key/value list libpelv takes at initialisation (the card management's layout, pelv.h):
// its pairs walked as far as its count says, its accepted keys, and the look-up of a value.
#include <span>

#include "pelv.h"

namespace pelv {

inline constexpr const char* CLE_LOG4C = "log4c_config";
inline constexpr const char* CLE_TEMPO_OT = "tempo_exclu_OT";
inline constexpr const char* CLE_REPETITION_OT = "repetiton_exclu_OT";

// The list's pairs, as many as its count (none for a null list or a count below 1). The pairs
// follow the count's 8-byte slot; a list may hold any number of them.
std::span<const PaireInitMGC> paires(const ListeClesPelv* pListe);
// The value of the first pair of that key whose value is not empty, or null.
const char* valeur_cle(const ListeClesPelv* pListe, const char* pcCle);
bool cle_acceptee(const char* pcCle);

}  // namespace pelv
