#pragma once
// What the skeleton and the filling of an invoice translation share: the records of the work
// zone, their current type, the output seen up to the end of its data.
#include <cstdint>
#include <vector>

#include "traduction_fse.h"

namespace kob {

inline constexpr uint64_t LG_ENREGISTREMENT = 128;
inline constexpr uint8_t TYPE_FIN_FACTURE = '5';
inline constexpr uint8_t TYPE_ACTE = '4';
inline constexpr uint8_t TYPE_BENEFICIAIRE = '2';

// The whole records of the B2 field of the work zone.
struct Enregistrements {
  const uint8_t* debut = nullptr;
  uint64_t nombre = 0;
};
// Field ucNum_Champ_FSEB2 of occurrence 1 of group usGroupe_FSE of a one-block zone.
Statut lire_enregistrements(ZData tZDataIn, Enregistrements* e);

// Type character and complement, a blank complement read as "A".
struct TypeB2 {
  char c[2];
};
TypeB2 type_courant(const uint8_t* enr);

// The output as a zone holding its data only (for searches and walks).
ZData vue_sortie(SortieTRD& sortie, uint8_t*& bloc, uint64_t& taille);
// The start of the first occurrence of a group in the output; the absent code otherwise.
Statut position_groupe(SortieTRD& sortie, uint16_t id, uint64_t* pos);
// The coded form of a length appended to the bytes.
void ajouter_longueur(uint64_t n, std::vector<uint8_t>& o);

}  // namespace kob
