#pragma once
// The user's changes of tariff values and their cancellations. A modification reads its fields,
// runs the checks of its row (the date of effect against the act's life for the four act values,
// the grid in force at the date of effect for the values kept per grid, the existence tests of
// the grouping codes), then makes one change of the referential, recorded among the user's
// modifications so that the save writes it. A cancellation removes every user modification of
// the value it names, at every date and in every grid, and puts the delivered value back. The
// status is the whole answer; a handler that fails in its own checks changes nothing.
#include <cstdint>

#include "fonctions.h"
#include "modification_donnees.h"

namespace vod {
inline constexpr uint16_t VOD_ERR_DATE_EFFET = 0xD004;
inline constexpr uint16_t VOD_ERR_NON_MODIFIEE = 0xD005;
inline constexpr uint16_t VOD_ERR_REGROUPEMENT_INEXISTANT = 0xD007;
inline constexpr uint16_t VOD_ERR_REGROUPEMENT_EXISTANT = 0xD008;
inline constexpr uint16_t VOD_ERR_NATURE_PRESTATION = 0xD009;
}  // namespace vod

class FonctionsModifier : public Fonctions {
 public:
  using Gestionnaire = uint16_t (FonctionsModifier::*)();

  FonctionsModifier(const Date& dateEffet, ZoneVOD* zone, const SuperGroupe& description,
                    ModificationDonnees& ecrivain);

  static Gestionnaire gestionnaire(const char* nom);

  // 0xD004 when the date of effect is before the act's creation or after its end.
  uint16_t controlerDateEffet(const Code& acte);

  uint16_t CCAM_37();
  uint16_t CCAM_39();
  uint16_t CCAM_42();
  uint16_t CCAM_47a();
  uint16_t TB02_1();
  uint16_t TB07_1();
  uint16_t TB11_1();
  uint16_t TB11_2();
  uint16_t TB12_1();
  uint16_t TB12_2();
  uint16_t TB13_1();

 private:
  void dateEffetActe(uint16_t& cr, const Code& acte) {
    if (cr == 0) cr = controlerDateEffet(acte);
  }
  void grille(uint16_t& cr, const Nombre& contextePS, const Nombre& contexteBS, Nombre& numero);

  Date dateEffet_;
  ModificationDonnees& ecrivain_;
};

class FonctionsAnnuler : public Fonctions {
 public:
  using Gestionnaire = uint16_t (FonctionsAnnuler::*)();

  FonctionsAnnuler(ZoneVOD* zone, const SuperGroupe& description, ModificationDonnees& ecrivain);

  static Gestionnaire gestionnaire(const char* nom);

  uint16_t CCAM_37();
  uint16_t CCAM_39();
  uint16_t CCAM_42();
  uint16_t CCAM_47a();
  uint16_t TB02_1();
  uint16_t TB07_1();
  uint16_t TB11();
  uint16_t TB12();
  uint16_t TB13_1();

 private:
  ModificationDonnees& ecrivain_;
};
