#pragma once
// End-to-end test support over the built kobosx: a suite that starts it with KOB_InitLIB2 on an
// installation of the test norm, bound by name as the application binds it, and the steps the
// tests drive through it: an invoice formatted and sealed, a batch of records, the return that
// tools/arl writes for a batch translated by KOB_TraduireARL.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kobosx_demo.h"
#include "support_test.h"
#include "traduction_retour.h"

namespace kob::test {

using FormaterFactures_t = uint16_t (*)(char, char, char, const uint8_t*, uint64_t, uint8_t**, uint64_t*);
using FormaterLot_t = uint16_t (*)(int16_t, uint8_t**, uint64_t*, int16_t*, uint8_t**, uint64_t*);

class KobosxNorme : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    racine_ = new thelvane::test::RacineTemporaire;
    const auto korum = norme::installer(racine_->chemin() + "/installation",
                                        thelvane::test::dossier_fixtures(),
                                        thelvane::test::dossier_sortie());
    kob_ = new demo::Kobosx;
    ASSERT_TRUE(kob_->ouvrir(thelvane::test::dossier_sortie()));
    ASSERT_EQ(kob_->lier<demo::InitLIB2_t>("KOB_InitLIB2")(korum.c_str()), 0);
    pret_ = true;
  }
  void SetUp() override { ASSERT_TRUE(pret_) << "kobosx started on the norm"; }
  static void TearDownTestSuite() {
    if (kob_ != nullptr && kob_->bibliotheque != nullptr) {
      kob_->lier<demo::TermLIB_t>("KOB_TermLIB")();
      thelvane::plateforme::fermer_bibliotheque(kob_->bibliotheque);
    }
    delete kob_;
    delete racine_;
    pret_ = false;
    kob_ = nullptr;
    racine_ = nullptr;
  }

  // A physician's invoice (FSE, securing mode 0) of that number and date with `actes` acts: the
  // B2 records of its part (group 150 field 2); empty, the failure reported, when refused.
  static norme::Octets facture(const std::string& professionnel, const std::string& numero,
                               const std::string& date, int actes) {
    using norme::texte;
    norme::Octets entree;
    norme::ajouter_groupe(entree, 101, {texte(professionnel), texte("DURAND"), {}});
    norme::ajouter_groupe(entree, 102, {texte("1"), texte("01")});
    norme::ajouter_groupe(entree, 110, {texte("1234567890123"), texte("MARTIN"), texte("19800101")});
    norme::ajouter_groupe(entree, 120, {texte(numero), texte(date), texte("1")});
    for (int i = 0; i < actes; ++i) norme::ajouter_groupe(entree, 130, {texte("C"), texte("2500"), {}});
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    const uint16_t s = kob_->lier<FormaterFactures_t>("KOB_FormaterFactures")(
        '1', '0', ' ', entree.data(), entree.size(), &sortie, &taille);
    EXPECT_EQ(s, 0) << "invoice " << numero;
    if (s != 0 || sortie == nullptr) return {};
    return norme::groupes(kob_->prendre(sortie, taille)).at({150, 1}).at(1);
  }

  // The batch of those records for the professional (group 13): its output zone; empty, the
  // failure reported, when refused.
  static norme::Octets lot(const std::string& professionnel, const norme::Octets& enregistrements) {
    norme::Octets entree;
    norme::ajouter_groupe(entree, 10, {enregistrements});
    norme::ajouter_groupe(entree, 13, {norme::texte(professionnel), norme::texte("DURAND")});
    return lot_forme(std::move(entree));
  }

  // The batch request `entree` formatted: its output zone; empty, the failure reported, when
  // refused.
  static norme::Octets lot_forme(norme::Octets entree) {
    uint8_t* blocs[1] = {entree.data()};
    uint64_t tailles[1] = {entree.size()};
    int16_t nb = 1;
    uint8_t* sorties[1] = {nullptr};
    uint64_t tailles_sortie[1] = {0};
    const uint16_t s =
        kob_->lier<FormaterLot_t>("KOB_FormaterLot")(1, blocs, tailles, &nb, sorties, tailles_sortie);
    EXPECT_EQ(s, 0);
    if (s != 0 || nb != 1 || sorties[0] == nullptr) return {};
    return kob_->prendre(sorties[0], tailles_sortie[0]);
  }

  // tools/arl over the norm and the batch zone `chemin_lot` with those options: its exit status;
  // the return it wrote in `retour`, what it said in `journal`.
  static int ecrire_retour(const std::string& chemin_lot, const std::string& options,
                           std::string* retour, std::string* journal) {
    using thelvane::test::entre_apostrophes;
    const std::string chemin = *racine_ / "retour.arl";
    thelvane::test::ecrire_fichier(chemin, "");
    const int s = thelvane::test::executer_commande(
        entre_apostrophes(thelvane::test::dossier_sortie() + "/bin/arl") + " " +
            entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") + " " +
            entre_apostrophes(chemin_lot) + " " + entre_apostrophes(chemin) + " " + options,
        journal);
    *retour = thelvane::test::lire_fichier(chemin);
    return s;
  }

  // The return translated: its status, its groups 31 one line each.
  static uint16_t traduire(const std::string& retour, std::vector<std::string>* lignes) {
    norme::Octets zone = arl::zone_retour(retour);
    uint8_t* bloc = zone.data();
    uint64_t taille = zone.size();
    uint8_t* sortie = nullptr;
    uint64_t taille_sortie = 0;
    const uint16_t s = kob_->lier<arl::TraduireARL_t>("KOB_TraduireARL")(1, &bloc, &taille, &sortie,
                                                                         &taille_sortie);
    lignes->clear();
    if (sortie != nullptr)
      for (const auto& g : arl::groupes_31(kob_->prendre(sortie, taille_sortie))) lignes->push_back(arl::ligne(g));
    return s;
  }

  static inline thelvane::test::RacineTemporaire* racine_ = nullptr;
  static inline demo::Kobosx* kob_ = nullptr;
  static inline bool pret_ = false;
};

}  // namespace kob::test
