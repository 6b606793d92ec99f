#pragma once
// The layout of the zones the framework's functions take and give: super-groups (table 49) and
// their children (53), groups (50) and their fields (51), whose allowed values lie in table 52.
// The queries address these rows by position, so the tables need no order.
#include <cstdint>
#include <vector>

#include "ligne_table.h"

class Table;
class SourceTables;
class FilsSuperGroupe;
class DescriptifChamp;
class ValeurAutorisee;

// Table 49: a super-group and its block of children (table 53).
class DescriptifSuperGroupe : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyNom(const char* texte) { nom = texte ? TexteVariable(texte) : std::nullopt; }
  void clearNom() { nom.reset(); }
  // Given table 53; a block of no row passes.
  uint16_t controlerLigne(const Table* fils) const;
  // The children in file order: 0, or VOD_ERR_TABLE (block out of reach).
  uint16_t fils(const SourceTables* referentiel, std::vector<FilsSuperGroupe*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 1 + 2 + 2;

  uint16_t numeroSuperGroupe = 0;
  TexteVariable nom;
  char codeFonctionVOD = ' ';
  uint16_t positionPremierFils = 0;
  uint16_t nombreFils = 0;
};

// Table 53: a child of a super-group, a group (position in table 50) or else a super-group
// (position in table 49); AUCUN where it is not that kind.
class FilsSuperGroupe : public LigneTable {
 public:
  static constexpr uint16_t AUCUN = 65535;

  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given tables 49 and 50: each position set lies within its table, so that no zone is built
  // from a row outside them.
  uint16_t controlerLigne(const Table* superGroupes, const Table* groupes) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2 + 2;

  uint16_t positionGroupeFils = AUCUN;
  uint16_t positionSuperGroupeFils = AUCUN;
  uint16_t occurrencesMinimum = 0;
  uint16_t occurrencesMaximum = 0;
};

// Table 50: a group and its block of fields (table 51). 6 bytes.
class DescriptifGroupe : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 51; a block of no row passes.
  uint16_t controlerLigne(const Table* champs) const;
  uint16_t champs(const SourceTables* referentiel, std::vector<DescriptifChamp*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 2;

  uint16_t numeroGroupe = 0;
  uint16_t positionPremierChamp = 0;
  uint16_t nombreChamps = 0;
};

// Table 51: a field of a group and its block of allowed values (table 52; none: any value).
// 10 bytes.
class DescriptifChamp : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Given table 52; a block of no row passes.
  uint16_t controlerLigne(const Table* valeurs) const;
  uint16_t valeursAutorisees(const SourceTables* referentiel, std::vector<ValeurAutorisee*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 1 + 2 + 2 + 2 + 2;

  char formatAttendu = ' ';
  char typeDonnee = ' ';
  uint16_t tailleMinimale = 0;
  uint16_t tailleMaximale = 0;
  uint16_t positionPremiereValeur = 0;
  uint16_t nombreValeurs = 0;
};
