#pragma once
// Calendars and rule data: the public holidays of each insurance fund (table 11, sorted by fund
// code, "0  " the national ones) with their dated rows (12), and the information on each rule
// (34, sorted by identifier).
#include <cstdint>
#include <vector>

#include "date.h"
#include "ligne_table.h"
#include "lignes_historiques.h"

class Table;
class SourceTables;
class JourFerieListe;

// Table 11: a fund and its block of holidays (table 12). 7 bytes.
class JourFerieCaisse : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 12; a block of no row passes.
  uint16_t controlerLigne(const Table* joursFeries) const;
  // The fund's holiday rows in file order: 0, or VOD_ERR_TABLE (block out of reach).
  uint16_t joursFeries(const SourceTables* referentiel, std::vector<JourFerieListe*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 3 + 2 + 2;

  Fixe<3> codeCaisse;
  uint16_t positionPremierJourFerie = 0;
  uint16_t nombreJoursFeries = 0;
};

// Table 12: a holiday (possibly unset) counted over a period. 13 bytes.
class JourFerieListe : public LigneDatee {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 1 + 4 + 4;

  Date jourFerie;
  char typeJour = ' ';
};

// Table 34: the information on a rule. 23 bytes at least.
class InformationRegle : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Replace the label held with a copy of `texte` (none: no label).
  void copyLibellePrincipal(const char* texte) { libellePrincipal = texte ? TexteVariable(texte) : std::nullopt; }
  void copyLibelleSecondaire(const char* texte) {
    libelleSecondaire = texte ? TexteVariable(texte) : std::nullopt;
  }
  void clearLibellePrincipal() { libellePrincipal.reset(); }
  void clearLibelleSecondaire() { libelleSecondaire.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 9 + 1 + 1 + 1 + 10 + 1;

  Fixe<9> identifiant;
  TexteVariable libellePrincipal;
  TexteVariable libelleSecondaire;
  char typeRegle = ' ';
  Fixe<10> referenceRegleCdC;
  char indicateurForcage = ' ';
};
