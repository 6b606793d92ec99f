#pragma once
// Test support of facturation/: the real frame with the built siblings bound, and the reference
// tables each test needs laid out in memory for the test's duration (the dictionary of the input
// zones, the masking tables, the certification tables of the reader messages).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chargement.h"
#include "dictionnaire_kob.h"
#include "essai_kob.h"
#include "tables_reference.h"
#include "zone_essai.h"

namespace kob::test {

using essai::Octets;

inline Octets octets(const std::string& texte) { return Octets(texte.begin(), texte.end()); }

// The live bytes of the common allocator, read in the bound kobcommonosx.
inline uint64_t memoire_allouee() {
  void* commun = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::plateforme::chemin_framework(dossier_frameworks(), "kobcommonosx"));
  const auto* compteur =
      static_cast<const uint64_t*>(thelvane::plateforme::symbole(commun, "ulMemAllouee"));
  const uint64_t valeur = compteur != nullptr ? *compteur : 0;
  thelvane::plateforme::fermer_bibliotheque(commun);
  return valeur;
}

// The siblings bound around each test.
class AvecFrame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lie_.statut(), 0); }
  Lie lie_;
};

// Puts `lignes` in place of a table (array and count) while it lives.
template <class T, class N>
class TableEnPlace {
 public:
  TableEnPlace(T*& tableau, N& nombre, std::vector<T> lignes)
      : tableau_(tableau), nombre_(nombre), lignes_(std::move(lignes)) {
    tableau_ = lignes_.empty() ? nullptr : lignes_.data();
    nombre_ = static_cast<N>(lignes_.size());
  }
  ~TableEnPlace() {
    tableau_ = nullptr;
    nombre_ = 0;
  }
  TableEnPlace(const TableEnPlace&) = delete;
  TableEnPlace& operator=(const TableEnPlace&) = delete;
  std::vector<T>& lignes() { return lignes_; }

 private:
  T*& tableau_;
  N& nombre_;
  std::vector<T> lignes_;
};

// The dictionary of the input zones, from a readable description of its groups.
struct DefChamp {
  uint8_t type;
  uint8_t lg_min;
  uint8_t lg_max;
  uint8_t presence;
  std::vector<std::string> valeurs = {};
};

struct DefGroupe {
  uint16_t id;
  uint8_t fonction;
  uint8_t occurrences_max;
  std::vector<DefChamp> champs;
  int nombre_champs = -1;  // ucNbChamps when it is to differ from the fields described
};

inline std::vector<ComGrp> lignes_comgrp(const std::vector<DefGroupe>& groupes) {
  std::vector<ComGrp> l;
  uint16_t premier = 0;
  for (const DefGroupe& g : groupes) {
    const auto n = static_cast<uint8_t>(g.nombre_champs >= 0 ? g.nombre_champs : g.champs.size());
    l.push_back({g.id, g.fonction, g.occurrences_max, n, premier});
    premier = static_cast<uint16_t>(premier + g.champs.size());
  }
  return l;
}

inline std::vector<ComChpGrp> lignes_comchpgrp(const std::vector<DefGroupe>& groupes) {
  std::vector<ComChpGrp> l;
  uint16_t valeur = 0;
  for (const DefGroupe& g : groupes)
    for (const DefChamp& c : g.champs) {
      l.push_back({c.type, c.lg_min, c.lg_max, c.presence, 0,
                   static_cast<uint8_t>(c.valeurs.size()), 0, valeur});
      valeur = static_cast<uint16_t>(valeur + c.valeurs.size());
    }
  return l;
}

inline std::vector<ComLgValElem> lignes_valeurs(const std::vector<DefGroupe>& groupes) {
  std::vector<ComLgValElem> l;
  uint16_t car = 0;
  for (const DefGroupe& g : groupes)
    for (const DefChamp& c : g.champs)
      for (const std::string& v : c.valeurs) {
        l.push_back({static_cast<uint8_t>(v.size()), car});
        car = static_cast<uint16_t>(car + v.size());
      }
  return l;
}

inline std::vector<int8_t> lignes_caracteres(const std::vector<DefGroupe>& groupes) {
  std::vector<int8_t> l;
  for (const DefGroupe& g : groupes)
    for (const DefChamp& c : g.champs)
      for (const std::string& v : c.valeurs)
        for (char ch : v) l.push_back(static_cast<int8_t>(ch));
  return l;
}

class DictionnaireEnPlace {
 public:
  explicit DictionnaireEnPlace(const std::vector<DefGroupe>& groupes)
      : grp_(g_stComGrp, g_usNbComGrp, lignes_comgrp(groupes)),
        chp_(g_stComChpGrp, g_usNbComChpGrp, lignes_comchpgrp(groupes)),
        val_(g_stComLgValElem, g_usNbComLgValElem, lignes_valeurs(groupes)),
        car_(g_cComValElem, g_usNbComValElem, lignes_caracteres(groupes)) {
    g_usIndComGrp = g_usIndComChpGrp = g_usIndComLgValElem = g_usIndComValElem = 0;
  }

 private:
  TableEnPlace<ComGrp, uint16_t> grp_;
  TableEnPlace<ComChpGrp, uint16_t> chp_;
  TableEnPlace<ComLgValElem, uint16_t> val_;
  TableEnPlace<int8_t, uint16_t> car_;
};

}  // namespace kob::test
