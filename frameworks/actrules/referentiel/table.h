#pragma once
// Table: the rows of one table of the act-coding referential, all of the row class its
// identifier names (0 to 68), with its state: loaded, deferred (the rows stay in the file until
// first needed), a row could not be created, or not accepted for the file it comes from.
//
// Counts read from a file never size an allocation on trust: a table whose rows could not all
// fit in what is left of the file is refused with VOD_ERR_LECTURE and keeps no rows (a deferred
// table stays deferred). The data size of a table header only skips rows, it bounds nothing.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "entete_referentiel.h"
#include "ligne_table.h"

class Lecteur;
class Ecrivain;

// The tables a row's lookups read its children from; the referential provides them.
class SourceTables {
 public:
  virtual ~SourceTables() = default;
  // The table of identifier `identifiant`, or none.
  virtual const class Table* table(unsigned short identifiant) const = 0;
};

class Table {
 public:
  enum Etat : int32_t { CHARGEE = 0, DIFFEREE = 1, CREATION_IMPOSSIBLE = 2, NON_ACCEPTEE = 3 };
  static constexpr unsigned char MODE_REFERENCE = 1;
  static constexpr unsigned short IDENTIFIANT_MAX = 68;

  // From a table header: the 3-digit identifier, its number of rows, where its rows begin, the
  // file (MODE_REFERENCE or any other value for the modifications file) and the bytes its rows
  // may take (what is left of the file): no row array is sized on the count alone.
  Table(const char* identifiant, uint64_t nombreLignes, int64_t positionDonnees, unsigned char mode,
        uint64_t octetsDisponibles);
  // An empty loaded table (a modification table whose file is absent).
  explicit Table(unsigned short identifiant);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void testerIdentifiantTableRef(unsigned short identifiant);
  void testerIdentifiantTableModif(unsigned short identifiant);
  // One empty row of the identifier's class into `ligne`; the state tells a failure.
  void creerLigneTable(unsigned short identifiant, std::unique_ptr<LigneTable>& ligne);
  // The smallest number of bytes a row of the identifier's class takes in a file.
  static std::size_t tailleMinimaleLigne(unsigned short identifiant);

  int32_t etatTable() const { return etat_; }
  const char* identifiant() const { return identifiant_; }
  unsigned short numero() const { return numero_; }
  uint64_t nombreLignes() const { return nombreLignes_; }
  int64_t positionDonnees() const { return positionDonnees_; }
  LigneTable* ligne(uint64_t i) const { return i < lignes_.size() ? lignes_[i].get() : nullptr; }
  // The rows, for the modifications that insert and remove rows.
  std::vector<std::unique_ptr<LigneTable>>& lignes() { return lignes_; }
  // Row changes that keep the count equal to the rows held (a table of loaded rows only).
  void ajouterLigne(std::unique_ptr<LigneTable> ligne) { insererLigne(lignes_.size(), std::move(ligne)); }
  void insererLigne(uint64_t position, std::unique_ptr<LigneTable> ligne) {
    lignes_.insert(lignes_.begin() + static_cast<std::ptrdiff_t>(position), std::move(ligne));
    nombreLignes_ = lignes_.size();
  }
  void retirerLignes(uint64_t debut, uint64_t fin) {
    lignes_.erase(lignes_.begin() + static_cast<std::ptrdiff_t>(debut), lignes_.begin() + static_cast<std::ptrdiff_t>(fin));
    nombreLignes_ = lignes_.size();
  }
  void remplacerLignes(std::vector<std::unique_ptr<LigneTable>> lignes) {
    lignes_ = std::move(lignes);
    nombreLignes_ = lignes_.size();
  }
  std::vector<std::unique_ptr<LigneTable>> prendreLignes() {
    std::vector<std::unique_ptr<LigneTable>> lignes = std::move(lignes_);
    lignes_.clear();
    nombreLignes_ = 0;
    return lignes;
  }

  // Reads every row from `lecteur`, positioned at the first one.
  uint16_t lireTable(Lecteur* lecteur);
  // Loads a deferred table from the open reference file.
  uint16_t chargerTable(unsigned short identifiant, EnteteReferentiel& referentiel, std::FILE* fichier);
  // Table header, rows, data size.
  uint16_t ecrireTable(Ecrivain* ecrivain);
  void dump(unsigned short module);

 private:
  bool creerLignes();

  char identifiant_[4] = {'0', '0', '0', '\0'};
  unsigned short numero_ = 0;
  uint64_t nombreLignes_ = 0;
  std::vector<std::unique_ptr<LigneTable>> lignes_;
  int32_t etat_ = CHARGEE;
  int64_t positionDonnees_ = 0;
  bool tropDeLignes_ = false;  // the header claimed more rows than its bytes can hold
};
