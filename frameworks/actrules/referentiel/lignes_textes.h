#pragma once
// Rows of free texts: the keywords (table 58, sorted by canonical form, loaded at first need)
// with their blocks of synonyms (29) and indexed acts (30); the values of the CCAM concepts (21);
// the allowed values of the zone-description fields (52). A row owns its texts; an empty text is
// held as none and written as a lone NUL.
#include <cstdint>
#include <vector>

#include "ligne_table.h"

class Table;
class SourceTables;
class Synonyme;
class ActeIndexe;

// Table 58: a keyword, its canonical form and its two blocks (32-bit positions). Two texts
// then 12 bytes.
class MotCle : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyMotCle(const char* texte) { motCle = texte ? TexteVariable(texte) : std::nullopt; }
  void copyMotCleCanonique(const char* texte) { motCleCanonique = texte ? TexteVariable(texte) : std::nullopt; }
  void clearMotCle() { motCle.reset(); }
  void clearMotCleCanonique() { motCleCanonique.reset(); }
  // Given tables 29 and 30: both blocks lie within them (a block of no row passes).
  uint16_t controlerLigne(const Table* synonymes, const Table* actesIndexes) const;
  // The rows of a block in file order: 0, or VOD_ERR_TABLE (block out of reach, table 30 deferred).
  uint16_t synonymes(const SourceTables* referentiel, std::vector<Synonyme*>& resultat) const;
  uint16_t actesIndexes(const SourceTables* referentiel, std::vector<ActeIndexe*>& resultat) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2 + 4 + 2 + 4 + 2;

  TexteVariable motCle;
  TexteVariable motCleCanonique;
  uint32_t positionPremierSynonyme = 0;
  uint16_t nombreSynonymes = 0;
  uint32_t positionPremierActeIndexe = 0;
  uint16_t nombreActesIndexes = 0;
};

// The keyword rows checked against tables 29 and 30 as the referential's controls run them:
// nothing is checked (0) while table 58 or table 30 is not loaded; else the first failing row.
uint16_t controlerMotsCles(const Table* motsCles, const Table* synonymes, const Table* actesIndexes);

// Table 29: a synonym of the keyword whose block holds it; never empty.
class Synonyme : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyMotCleSynonyme(const char* texte) { motCleSynonyme = texte ? TexteVariable(texte) : std::nullopt; }
  void clearMotCleSynonyme() { motCleSynonyme.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 2;

  TexteVariable motCleSynonyme;
};

// Table 21: a value of a CCAM concept; never empty.
class ValeurConceptCCAM : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyValeurConcept(const char* texte) { valeurConcept = texte ? TexteVariable(texte) : std::nullopt; }
  void clearValeurConcept() { valeurConcept.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 2;

  TexteVariable valeurConcept;
};

// Table 52: an allowed value of a field; may be empty.
class ValeurAutorisee : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyValeur(const char* texte) { valeur = texte ? TexteVariable(texte) : std::nullopt; }
  void clearValeur() { valeur.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 1;

  TexteVariable valeur;
};
