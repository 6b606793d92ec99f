#pragma once
// The single rules: the caller names one rule and passes act lines; each handler reads its lines
// (at most 250) through the handler base, builds the invoice objects the rule needs (lines,
// invoice, associations, sessions), runs the rule and writes one answer group per line.
//
// A line may be followed by overridden-rule groups 3530 (line number, rule code); a code among
// the rules that disengage the handler's service disengages the line, and with it the
// association and session that take it: such a line is answered by group 3531 (its number).
//
// Answer groups: 3301 tooth answers, 3311 compatibility, 3321 association, 3411 unit price,
// 3421 bases, 3431 rate and exoneration code, 3441 invoice exonerated.
//
// The status is sticky: a failing request ends with no output zone, except the prevention
// exoneration, whose warnings 0xD112 and 0xD115 come with their answer.
#include <cstdint>
#include <memory>
#include <vector>

#include "facture.h"
#include "fonctions.h"
#include "lecture_donnees.h"

class Reglementation;
class Tarification;

namespace vod {
inline constexpr uint16_t VOD_ERR_TROP_DE_LIGNES = 0xE100;
inline constexpr unsigned short LIGNES_MAX = 250;
}  // namespace vod

// One line of the compatibility check.
struct Ligne_C_Compatibilite {
  Nombre numero;
  Date date;
  Code acte;
  Code activite;
  Code numeroPS;
  Booleen associable{'O'};
  Code diagnostic{'1'};
  Texte message;
  Code acteConflit;
  Code procedure;
  bool debraye = false;
};

class FonctionsAppliquer : public Fonctions {
 public:
  using Gestionnaire = uint16_t (FonctionsAppliquer::*)(ZoneVOD*& zoneSortie);

  // The rules objects and the reader are the request's, borrowed for the call.
  FonctionsAppliquer(ZoneVOD& zone, const SuperGroupe& description, LectureDonnees& lecteur,
                     Reglementation& reglementation, Tarification& tarification);

  // The handler of an operation by its name; null when none.
  static Gestionnaire gestionnaire(const char* nom);

  uint16_t C_Association(ZoneVOD*& z);
  uint16_t C_Base(ZoneVOD*& z);
  uint16_t C_Compatibilite(ZoneVOD*& z);
  uint16_t C_Dent(ZoneVOD*& z);
  uint16_t C_ExoActe(ZoneVOD*& z);
  uint16_t C_ExoFacture(ZoneVOD*& z);
  uint16_t C_ExoPrevention(ZoneVOD*& z);
  uint16_t C_Pu(ZoneVOD*& z);

  // Reads one group 3530 of the line `numero` at `position` (its number must repeat the line's):
  // true when its rule disengages the service. `regle` receives the rule code when given.
  bool extraireGroupe3530(uint16_t& cr, const Nombre& numero, int position, Code* regle = nullptr);
  // Reads the 3530 groups that follow, disengaging the line and the invoice for each disengaging
  // rule; gives the identifier of the first group that is not 3530 (0 at the end of the data).
  uint16_t extraireGroupes3530(uint16_t& cr, Facture& facture, LigneActe& ligne, int position);

 private:
  // The rules of `service` that disengage it become the current list.
  void lireReglesDebrayage(uint16_t& cr, const char* service, ListeCodes& regles);
  // The identifier of the next group, 0 at the end of the data.
  uint16_t suivant(uint16_t& cr);
  // 0xE100 with its trace when `lignes` lines are already read.
  bool tropDeLignes(uint16_t& cr, std::size_t lignes, const char* trace);
  // The tariff grid of the two contexts read next (the line number before them is not compared).
  void lireGrille(uint16_t& cr, const Date& date, Nombre& grille);
  // The group position of the current group of the zone.
  uint16_t positionGroupe();

  LectureDonnees& lecteur_;
  Reglementation& reglementation_;
  Tarification& tarification_;
  ListeCodes reglesDebrayage_;
};

namespace vod {
// A line that grouping would read without its date, or, for an act-coding line (when `ccam`),
// without its activity or practitioner number: refused before any rule with 0xA000 + the
// position of the group that carried the line. Nothing when `cr` is not 0.
void verifierLigneGroupable(uint16_t& cr, const LigneActe& ligne, uint16_t positionGroupe);
}  // namespace vod
