#pragma once
// Test support of the invoice translation: kobosx's objects started in this process on an
// installation of the test norm (its tables, dictionary and business scripts, TRADFSE_TF among
// them), the built siblings bound from out/lib; invoices formatted by KOB_FormaterFactures
// and translated back; a readable view of a zone of groups for the expected files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "essai_kob.h"
#include "formatage_factures.h"
#include "initialisation_kob.h"
#include "installation_norme.h"
#include "support_test.h"
#include "traduction_fse.h"

namespace kob::test {

using norme::Octets;

class TraductionFSE : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    const std::string korum =
        norme::installer(racine_.chemin(), thelvane::test::dossier_fixtures(),
                         thelvane::test::dossier_sortie());
    ASSERT_EQ(KOB_InitLIB2(korum.c_str()), 0);
  }
  void TearDown() override {
    if (etat_initialisation().usEtatInitialisation == KOB_OK) KOB_TermLIB();
    activer_trace(false);
  }

  // The invoice of the demonstration (a physician, a patient, two acts), formatted as an FSE
  // under securing mode '0': the zone KOB_FormaterFactures returns.
  static Octets facture_deux_actes() {
    Octets entree;
    norme::ajouter_groupe(entree, 101, {norme::texte("123456789"), norme::texte("DURAND"), {}});
    norme::ajouter_groupe(entree, 102, {norme::texte("1"), norme::texte("01")});
    norme::ajouter_groupe(
        entree, 110,
        {norme::texte("1234567890123"), norme::texte("MARTIN"), norme::texte("19800101")});
    norme::ajouter_groupe(entree, 120,
                          {norme::texte("987654321"), norme::texte("20261214"), norme::texte("1")});
    norme::ajouter_groupe(entree, 130, {norme::texte("C"), norme::texte("2500"), {}});
    norme::ajouter_groupe(entree, 130, {norme::texte("K15"), norme::texte("1200"), {}});
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(KOB_FormaterFactures('1', '0', ' ', entree.data(), entree.size(), &sortie, &taille),
              0);
    Octets o(sortie, sortie + taille);
    KOB_LibererZoneMem(sortie);
    return o;
  }

  struct Resultat {
    uint16_t statut;
    Octets sortie;
    bool pointeur_nul;
  };
  static Resultat traduire(const Octets& zone) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 77;
    Resultat r{KOB_TraduireFSE(zone.data(), zone.size(), &sortie, &taille), {}, sortie == nullptr};
    if (r.statut == 0) {
      r.sortie.assign(sortie, sortie + taille);
      KOB_LibererZoneMem(sortie);
    } else {
      // On any failure both outputs are cleared and nothing is handed over.
      EXPECT_EQ(sortie, nullptr);
      EXPECT_EQ(taille, 0u);
    }
    return r;
  }

  thelvane::test::RacineTemporaire racine_;
  Lie lie_;
};

// A zone of groups, one line per group ("<number>") and one per field ("  <n> |<bytes>|"),
// bytes outside the printable ASCII range as \xHH. A zone that does not decode ends with
// "<damaged>".
inline std::string vue_lisible(const Octets& z) {
  std::string t;
  const auto longueur = [&](std::size_t& i, uint64_t& n) {
    if (i >= z.size()) return false;
    const uint8_t b = z[i++];
    n = b < 0x80 ? b : 0;
    for (int k = 0; b >= 0x80 && k < (b & 0x7F); ++k) {
      if (i >= z.size()) return false;
      n = n << 8 | z[i++];
    }
    return true;
  };
  std::size_t i = 0;
  while (i < z.size()) {
    uint64_t lg = 0;
    if (i + 2 > z.size()) return t + "<damaged>\n";
    const unsigned id = static_cast<unsigned>(z[i] << 8 | z[i + 1]);
    i += 2;
    if (!longueur(i, lg) || lg > z.size() - i) return t + "<damaged>\n";
    t += std::to_string(id) + "\n";
    const std::size_t fin = i + lg;
    for (int n = 1; i < fin; ++n) {
      uint64_t l = 0;
      if (!longueur(i, l) || l > fin - i) return t + "<damaged>\n";
      t += "  " + std::to_string(n) + " |";
      for (uint64_t k = 0; k < l; ++k) {
        const uint8_t c = z[i + k];
        char b[8];
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '|') {
          t += static_cast<char>(c);
        } else {
          std::snprintf(b, sizeof b, "\\x%02X", c);
          t += b;
        }
      }
      t += "|\n";
      i += l;
    }
  }
  return t;
}

}  // namespace kob::test
