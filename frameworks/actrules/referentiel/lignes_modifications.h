#pragma once
// Rows of the nine modification tables (35 to 43), the user's changes of tariff values and
// grouping codes, read from and written to modrefv2.vod only. Each row names what it modifies
// (the fields before its effective date), from when (the effective date, a valid date) and the
// new values; no numeric field is checked on reading.
//
// The overseas position of table 37 and the threshold position of table 39 come unchecked from
// the file: whoever uses one takes it through `indiceMajoration` / `indiceSeuil`, which refuse a
// position outside 1 to 4 (VOD_ERR_TABLE) instead of reaching past the four values it names.
#include <cstddef>
#include <cstdint>

#include "date.h"
#include "ligne_table.h"

// Table 35: new unit price of a treatment phase for a tariff grid. 29 bytes.
class ModificationPrixUnitaire : public LigneTable {
 public:
  ModificationPrixUnitaire() = default;
  ModificationPrixUnitaire(const char* acte, char activite, char phase, uint16_t grille, const Date& effet,
                           double prix);
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 13 + 1 + 1 + 2 + 4 + 8;

  Fixe<13> codeActe;
  char codeActivite = ' ';
  char codePhase = ' ';
  uint16_t codeGrille = 0;
  Date dateEffet;
  double prixUnitaire = 0.0;
};

// Table 36: new surcharge of a treatment phase. 27 bytes.
class ModificationSupplementCharge : public LigneTable {
 public:
  ModificationSupplementCharge() = default;
  ModificationSupplementCharge(const char* acte, char activite, char phase, const Date& effet, double supplement);
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 13 + 1 + 1 + 4 + 8;

  Fixe<13> codeActe;
  char codeActivite = ' ';
  char codePhase = ' ';
  Date dateEffet;
  double nouveauSupplement = 0.0;
};

// Table 37: new overseas surcharge coefficient of a treatment phase. 29 bytes.
class ModificationMajorationDOM : public LigneTable {
 public:
  ModificationMajorationDOM() = default;
  ModificationMajorationDOM(const char* acte, char activite, char phase, uint16_t position, const Date& effet,
                            double majoration);
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // The place (0 to 3) of the coefficient the position names: 0, or VOD_ERR_TABLE outside 1 to 4.
  uint16_t indiceMajoration(std::size_t& indice) const;

  static constexpr std::size_t TAILLE_MINIMALE = 13 + 1 + 1 + 2 + 4 + 8;

  Fixe<13> codeActe;
  char codeActivite = ' ';
  char codePhase = ' ';
  uint16_t positionDOM = 0;
  Date dateEffet;
  double nouvelleMajoration = 1.0;
};

// Table 38: new coefficient of an unplanned-association rule for a grid. 15 bytes.
class ModificationRegleAssociationNonPrevue : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 4 + 8;

  char codeAssociation = ' ';
  uint16_t codeGrille = 0;
  Date dateEffet;
  double nouveauCoefficient = 1.0;
};

// Table 39: new exoneration threshold. 14 bytes.
class ModificationSeuil : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // The place (0 to 3) of the threshold the position names: 0, or VOD_ERR_TABLE outside 1 to 4.
  uint16_t indiceSeuil(std::size_t& indice) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 4 + 8;

  uint16_t positionSeuil = 0;
  Date dateEffet;
  double nouveauSeuil = 0.0;
};

// Table 40: new values of a modifier for a grid. 23 bytes.
class ModificationModificateur : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 4 + 8 + 8;

  char codeModificateur = ' ';
  uint16_t codeGrille = 0;
  Date dateEffet;
  double nouveauForfait = 0.0;
  double nouveauTaux = 1.0;
};

// Table 41: new reduction of the non-contracted practitioners. 20 bytes.
class ModificationNonConventionne : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 8 + 8;

  Date dateEffet;
  double nouveauForfait = 0.0;
  double nouveauTaux = 1.0;
};

// Table 42: new grouping code of an activity. 21 bytes.
class ModificationCodeRegroupement : public LigneTable {
 public:
  ModificationCodeRegroupement() = default;
  ModificationCodeRegroupement(const char* acte, char activite, const Date& effet, const char* code);
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 13 + 1 + 4 + 3;

  Fixe<13> codeActe;
  char codeActivite = ' ';
  Date dateEffet;
  Fixe<3> nouveauCode;
};

// Table 43: a grouping code added by the user, with its label (none when empty). 7 bytes, the
// label and its NUL.
class ModificationNouveauCodeRegroupement : public LigneTable {
 public:
  ModificationNouveauCodeRegroupement() = default;
  ModificationNouveauCodeRegroupement(const Date& effet, const char* code, const char* libelle);
  ModificationNouveauCodeRegroupement(const ModificationNouveauCodeRegroupement&) = default;
  ModificationNouveauCodeRegroupement& operator=(const ModificationNouveauCodeRegroupement&) = default;
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Takes a copy of `texte` (none for null or empty), the label held before released.
  void copyNouveauLibelle(const char* texte) {
    nouveauLibelle = texte != nullptr && *texte != '\0' ? TexteVariable(texte) : std::nullopt;
  }
  void clearNouveauLibelle() { nouveauLibelle.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 3 + 1;

  Date dateEffet;
  Fixe<3> nouveauCodeRegroupement;
  TexteVariable nouveauLibelle;
};
