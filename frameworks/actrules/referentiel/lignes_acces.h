#pragma once
// Rows of the act index (table 0), the keyword acts (30), the menu tree (31), the code lists
// (32) and labels (33) and the grouping codes (14).
#include <cstdint>
#include <memory>

#include "date.h"
#include "ligne_table.h"
#include "niveau_acte.h"

class Table;

// Table 0: an act code and the offset of its record in table_v2.vod. The act, once loaded, is
// held by the row; while the read view loads it, the row carries the loading marker instead, so
// that a second lookup of the same act is refused rather than reading it twice.
class Index : public LigneTable {
 public:
  Index() = default;
  Index(const Index& source);
  Index& operator=(const Index& source);
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Holds a copy of `acte` (none for null), the act held before released.
  void copyDonneesActe(const NiveauActe* acte);
  void clearDonneesActe() { donneesActe.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 13 + 4;

  Fixe<13> codeActe;
  uint32_t positionDonnees = 0;
  std::unique_ptr<NiveauActe> donneesActe;
  bool chargementEnCours = false;  // the loading marker; never copied
};

// Table 30: an act whose texts hold a keyword, and in which of them (a bit set, never 0).
class ActeIndexe : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;

  static constexpr std::size_t TAILLE_MINIMALE = 13 + 4;

  Fixe<13> codeActe;
  uint32_t champsConcernes = 0;
};

// Table 31: a node of the menu tree.
class Arborescence : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyLibelle(const char* texte) { libelle = texte ? TexteVariable(texte) : std::nullopt; }
  void copyNotesMenu(const char* texte) { notesMenu = texte ? TexteVariable(texte) : std::nullopt; }
  void clearLibelle() { libelle.reset(); }
  void clearNotesMenu() { notesMenu.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 2 + 4 + 1;

  uint32_t codeMenu = 0;
  TexteVariable libelle;
  uint32_t codePere = 0;
  TexteVariable notesMenu;
};

// Table 32: row n (from 1) is code list n, a block of table 33.
class Codes : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // The block must lie within table 33 (`libelles`).
  uint16_t controlerLigne(const Table* libelles) const;

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2;

  uint16_t positionPremiereValeur = 0;
  uint16_t nombreValeurs = 0;
};

// Table 33: a coded value and its label.
class LibelleCode : public LigneTable {
 public:
  LibelleCode() = default;
  LibelleCode(const char* valeur, const char* libelle);
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  void copyValeur(const char* texte) { valeur = texte ? TexteVariable(texte) : std::nullopt; }
  void copyLibelle(const char* texte) { libelle = texte ? TexteVariable(texte) : std::nullopt; }
  void clearValeur() { valeur.reset(); }
  void clearLibelle() { libelle.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 2 + 2;

  TexteVariable valeur;
  TexteVariable libelle;
};

// Table 14: one period of validity of a grouping code.
class CodeRegroupement : public LigneTable {
 public:
  uint16_t lireLigne(Lecteur* lecteur) override;
  uint16_t ecrireLigne(Ecrivain* ecrivain) override;
  void dump(unsigned short module) override;
  // Valid at `date`: started, and not ended before it (an unset end never ends).
  bool estValide(const Date& date) const;

  static constexpr std::size_t TAILLE_MINIMALE = 3 + 4 + 4;

  Fixe<3> codeRegroupement;
  Date dateDebut;
  Date dateFin;
};
