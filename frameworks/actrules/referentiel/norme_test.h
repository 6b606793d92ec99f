#pragma once
// Test support for the tables and act records: the test norm built from fixtures/vod/norme,
// a reader of its tables (the tests' own, the referential's loader is not needed here), a
// captured internal trace and byte-level helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "ecrivain.h"
#include "lecteur.h"
#include "statuts_referentiel.h"
#include "support_test.h"
#include "table.h"
#include "trace.h"

namespace vod::test {

struct FermerFichier {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Fichier = std::unique_ptr<std::FILE, FermerFichier>;

// A read-only stream over `octets` (kept alive by the caller).
inline Fichier lecture(const std::string& octets) {
  return Fichier(fmemopen(const_cast<char*>(octets.data()), octets.size() + (octets.empty() ? 1 : 0), "rb"));
}

inline std::string chemin_norme() { return thelvane::test::dossier_fixtures() + "/vod/norme/table_v2.vod"; }
inline std::string octets_norme() { return thelvane::test::lire_fichier(chemin_norme()); }

inline std::string source_norme(const std::string& nom) {
  return thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/vod/norme/" + nom);
}

// Everything a test needs of one table header of the norm.
struct EnteteTable {
  uint32_t lignes = 0;
  long debut = 0;
  uint32_t taille = 0;
};

// The tables of a reference file, each read (loaded ones) or kept (deferred ones).
class TablesLues : public SourceTables {
 public:
  explicit TablesLues(const std::string& octets) : octets_(octets) {
    Fichier f = lecture(octets_);
    Lecteur l(entete, f.get());
    EXPECT_EQ(l.lireEnteteRef(), VOD_OK);
    for (;;) {
      char id[4];
      EnteteTable e;
      const uint16_t s = l.lireEnteteTable(id, e.lignes, e.debut);
      if (s == VOD_FIN_FICHIER) break;
      EXPECT_EQ(s, VOD_OK);
      if (s != VOD_OK) break;
      e.taille = l.tailleDonnees();
      auto t = std::make_unique<Table>(id, e.lignes, e.debut, Table::MODE_REFERENCE, e.taille);
      if (t->etatTable() == Table::CHARGEE) {
        EXPECT_EQ(t->lireTable(&l), VOD_OK) << id;
      }
      EXPECT_EQ(std::fseek(f.get(), e.debut + static_cast<long>(e.taille), SEEK_SET), 0);
      entetes[t->numero()] = e;
      const bool index = t->numero() == 0;
      tables_[t->numero()] = std::move(t);
      if (index) break;  // the act records follow the act index
    }
  }
  const Table* table(unsigned short id) const override {
    const auto t = tables_.find(id);
    return t == tables_.end() ? nullptr : t->second.get();
  }
  Table* table(unsigned short id) {
    const auto t = tables_.find(id);
    return t == tables_.end() ? nullptr : t->second.get();
  }
  template <class T>
  T& ligne(unsigned short id, uint64_t i) const {
    const Table* t = table(id);
    T* l = t != nullptr ? dynamic_cast<T*>(t->ligne(i)) : nullptr;
    if (l == nullptr) throw std::runtime_error("no such row");
    return *l;
  }

  EnteteReferentiel entete;
  std::map<unsigned short, EnteteTable> entetes;

 private:
  std::string octets_;
  std::map<unsigned short, std::unique_ptr<Table>> tables_;
};

// The internal trace written into a file while the object lives (loading and writing modules
// at their most detailed level), read back whole.
class TraceCapturee {
 public:
  TraceCapturee() {
    for (uint16_t m = 0; m < Trace::NOMBRE_MODULES; ++m) Trace::fixerNiveau(m, 4);
    Trace::ouvrir(chemin().c_str(), "w");
  }
  ~TraceCapturee() {
    Trace::fermer();
    for (uint16_t m = 0; m < Trace::NOMBRE_MODULES; ++m) Trace::fixerNiveau(m, 0);
  }
  std::string texte() {
    Trace::fermer();
    const std::string t = thelvane::test::lire_fichier(chemin());
    Trace::ouvrir(chemin().c_str(), "a");
    return t;
  }
  bool contient(const std::string& message) { return texte().find(message) != std::string::npos; }

 private:
  std::string chemin() const { return dossier_ / "trace.log"; }
  thelvane::test::DossierTemporaire dossier_;
};

// What an Ecrivain wrote: runs `ecrire` on a temporary file and gives its bytes.
template <class F>
std::string ecrit(F ecrire, uint16_t& statut) {
  Fichier f(std::tmpfile());
  EnteteReferentiel r;
  Ecrivain e(r, f.get());
  statut = ecrire(e);
  std::fflush(f.get());
  const long n = std::ftell(f.get());
  std::string octets(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
  std::rewind(f.get());
  if (!octets.empty() && std::fread(octets.data(), 1, octets.size(), f.get()) != octets.size()) octets.clear();
  return octets;
}

}  // namespace vod::test
