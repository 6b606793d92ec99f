#pragma once
// The full control of an invoice: the whole invoice zone is read into the rules engine's invoice
// (the practitioner's and beneficiary's values, the nature of insurance, the lines with their
// optional groups, the fund), every rule runs over it, and the answer gives the forcing code of
// each line (group 2000) and the errors found (group 3520) with the level of the worst: 0 none,
// 1 every error written may be overridden, 2 one may not.
//
// The zone is read in tolerant mode: the invoice's other groups are passed over. An error that
// may be overridden is not written when the caller overrode its rule (group 3530) on every line
// it concerns.
//
// Before any rule runs, an input the rules could not hold is refused with 0xA000 + the position
// of the group at fault: an attached line (1620, 1630) with no line before it to attach to, teeth
// (2200) for a line that is not an act-coding line, and a line without the date, or an act-coding
// line without the activity or the practitioner number, that grouping reads.
#include <cstdint>

#include "fonctions.h"
#include "lecture_donnees.h"
#include "liste.h"
#include "scalaires.h"

class Reglementation;
class Tarification;

namespace vod {
inline constexpr uint16_t VOD_ERR_NATURE_ASSURANCE = 0xD109;
inline constexpr uint16_t VOD_ERR_BASE_THEORIQUE = 0xD114;
inline constexpr uint16_t VOD_ERR_SANS_GRILLE = 0xBD8E;
}  // namespace vod

class Erreur;

namespace vod {
// Writes one group 3520 per error of the list, in order (code, may be overridden, label,
// detail, count of lines, each line): an error that may be overridden ("O") and concerns at
// least one line is passed over when every line n it concerns forms, with its code, one of the
// caller's override pairs (element i of both lists). The level becomes 2 when an error written
// may not be overridden, else 1 when one written may. A write error ends it in `cr`.
void restituerErreurs(uint16_t& cr, ZoneVOD* zoneSortie, const TypeListe<Erreur>& erreurs,
                      const ListeCodes& reglesOutrepassees, const TypeListe<Nombre>& prestationsOutrepassees,
                      uint16_t& niveau);
}  // namespace vod

class FonctionControleComplet : public Fonctions {
 public:
  FonctionControleComplet(ZoneVOD& zone, const SuperGroupe& description, const LectureDonnees& lecteur,
                          Reglementation& reglementation, Tarification& tarification);
  ~FonctionControleComplet() override;

  // The output zone (none when the status is not 0 once the rules ran) and the level.
  uint16_t executer(ZoneVOD*& zoneSortie, uint16_t& niveau);
  // One group 3530 of the line `numero` at `position`: the pair (rule, line) is kept.
  void extraireGroupe3530(uint16_t& cr, const Nombre& numero, int position);

 private:
  uint16_t suivant(uint16_t& cr);

  Reglementation& reglementation_;
  Tarification& tarification_;
  ListeCodes reglesOutrepassees_;
  TypeListe<Nombre> prestationsOutrepassees_;
  LectureDonnees lecteur_;
};
