// The acknowledgement translation end to end, on what the system itself sends: the built
// kobosx, bound by name as the application binds it and started with KOB_InitLIB2 on an
// installation of the test norm, formats a batch of two invoices; tools/arl writes returns for
// that batch from the norm's entity rows (fixtures/norme/kob/entites.txt); KOB_TraduireARL
// translates them, and each group 31 is compared with a readable expected line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kobosx_demo.h"
#include "support_test.h"
#include "traduction_retour.h"

namespace {

using kob::norme::ajouter_groupe;
using kob::norme::Octets;
using kob::norme::texte;
using FormaterFactures_t = uint16_t (*)(char, char, char, const uint8_t*, uint64_t, uint8_t**, uint64_t*);
using FormaterLot_t = uint16_t (*)(int16_t, uint8_t**, uint64_t*, int16_t*, uint8_t**, uint64_t*);

// The batch: professional 123456789 (group 13 of the batch, written by the batch's header
// record), invoice 987654321 of 14 December 2026 and invoice 987654322 of 15 December 2026.
constexpr const char* PROFESSIONNEL = "123456789";
const std::vector<std::pair<std::string, std::string>> FACTURES = {{"987654321", "20261214"},
                                                                   {"987654322", "20261215"}};

class TraductionArlNorme : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    racine_ = new thelvane::test::RacineTemporaire;
    const auto korum = kob::norme::installer(racine_->chemin() + "/installation",
                                             thelvane::test::dossier_fixtures(),
                                             thelvane::test::dossier_sortie());
    kob_ = new kob::demo::Kobosx;
    ASSERT_TRUE(kob_->ouvrir(thelvane::test::dossier_sortie()));
    ASSERT_EQ(kob_->lier<kob::demo::InitLIB2_t>("KOB_InitLIB2")(korum.c_str()), 0);
    traduire_ = kob_->lier<arl::TraduireARL_t>("KOB_TraduireARL");

    // Each invoice formatted (FSE, sealed), then the two in one batch.
    const auto factures = kob_->lier<FormaterFactures_t>("KOB_FormaterFactures");
    Octets enregistrements;
    for (const auto& [numero, date] : FACTURES) {
      Octets entree;
      ajouter_groupe(entree, 101, {texte(PROFESSIONNEL), texte("DURAND"), {}});
      ajouter_groupe(entree, 102, {texte("1"), texte("01")});
      ajouter_groupe(entree, 110, {texte("1234567890123"), texte("MARTIN"), texte("19800101")});
      ajouter_groupe(entree, 120, {texte(numero), texte(date), texte("1")});
      ajouter_groupe(entree, 130, {texte("C"), texte("2500"), {}});
      uint8_t* sortie = nullptr;
      uint64_t taille = 0;
      ASSERT_EQ(factures('1', '0', ' ', entree.data(), entree.size(), &sortie, &taille), 0);
      const Octets fse = kob::norme::groupes(kob_->prendre(sortie, taille)).at({150, 1}).at(1);
      enregistrements.insert(enregistrements.end(), fse.begin(), fse.end());
    }
    Octets entree_lot;
    ajouter_groupe(entree_lot, 10, {enregistrements});
    ajouter_groupe(entree_lot, 13, {texte(PROFESSIONNEL), texte("DURAND")});
    uint8_t* blocs[1] = {entree_lot.data()};
    uint64_t tailles[1] = {entree_lot.size()};
    int16_t nb = 1;
    uint8_t* sorties[1] = {nullptr};
    uint64_t tailles_sortie[1] = {0};
    ASSERT_EQ(kob_->lier<FormaterLot_t>("KOB_FormaterLot")(1, blocs, tailles, &nb, sorties, tailles_sortie), 0);
    const Octets lot = kob_->prendre(sorties[0], tailles_sortie[0]);
    thelvane::test::ecrire_fichier(*racine_ / "lot.zone", std::string(lot.begin(), lot.end()));
    pret_ = true;
  }
  void SetUp() override { ASSERT_TRUE(pret_) << "kobosx started and the batch formatted"; }
  static void TearDownTestSuite() {
    if (kob_ != nullptr && kob_->bibliotheque != nullptr) {
      kob_->lier<kob::demo::TermLIB_t>("KOB_TermLIB")();
      thelvane::plateforme::fermer_bibliotheque(kob_->bibliotheque);
    }
    delete kob_;
    delete racine_;
    pret_ = false;
    kob_ = nullptr;
    racine_ = nullptr;
  }

  // tools/arl over the norm and the batch with those options: its exit status; the return it
  // wrote in `retour`.
  static int ecrire_retour(const std::string& options, std::string* retour, std::string* journal) {
    const std::string chemin = *racine_ / "retour.arl";
    thelvane::test::ecrire_fichier(chemin, "");
    const int s = thelvane::test::executer_commande(
        thelvane::test::entre_apostrophes(thelvane::test::dossier_sortie() + "/bin/arl") + " " +
            thelvane::test::entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") + " " +
            thelvane::test::entre_apostrophes(*racine_ / "lot.zone") + " " +
            thelvane::test::entre_apostrophes(chemin) + " " + options,
        journal);
    *retour = thelvane::test::lire_fichier(chemin);
    return s;
  }

  // The return translated: its status, its groups 31 one line each.
  static uint16_t traduire(const std::string& retour, std::vector<std::string>* lignes) {
    Octets zone = arl::zone_retour(retour);
    uint8_t* bloc = zone.data();
    uint64_t taille = zone.size();
    uint8_t* sortie = nullptr;
    uint64_t taille_sortie = 0;
    const uint16_t s = traduire_(1, &bloc, &taille, &sortie, &taille_sortie);
    lignes->clear();
    if (sortie != nullptr)
      for (const auto& g : arl::groupes_31(kob_->prendre(sortie, taille_sortie))) lignes->push_back(arl::ligne(g));
    return s;
  }

  static thelvane::test::RacineTemporaire* racine_;
  static kob::demo::Kobosx* kob_;
  static arl::TraduireARL_t traduire_;
  static bool pret_;
};

thelvane::test::RacineTemporaire* TraductionArlNorme::racine_ = nullptr;
kob::demo::Kobosx* TraductionArlNorme::kob_ = nullptr;
arl::TraduireARL_t TraductionArlNorme::traduire_ = nullptr;
bool TraductionArlNorme::pret_ = false;

// How each expected line follows from the batch and the return. A group 31 reads
// |1 empty|2 date of the acknowledgement|3 "2"|4 emitter|5 destination|6 batch number|
// 7 date of the batch|8 code character|9 code|10 text|:
// - 2 and 7: tools/arl dates the batch by its first invoice (14 December 2026, "141226") and
//   acknowledges it that day unless told otherwise; DDMMYY becomes YYYYMMDD0000, years 97 to
//   99 of the last century, the others of this one;
// - 1 and 3: always empty and "2";
// - 4: the professional's number of the batch's header record, 14 characters;
// - 5: tools/arl's default destination, CPAM0100000001;
// - 6: the batch number (001 unless told) without its leading zeros;
// - 8 and 9: an accepted batch carries no code (both empty); a rejection carries its code in 9
//   and a blank code character, which then reads "9";
// - 10: the centre's text; a rejected invoice's number opens it.
const std::string ACCEPTE = "||202612140000|2|00000123456789|CPAM0100000001|1|202612140000|||LOT ACCEPTE|";

TEST_F(TraductionArlNorme, returns_of_a_formatted_batch_give_their_groups_and_statuses) {
  struct Cas {
    const char* nom;
    std::string options;
    uint16_t statut;
    std::vector<std::string> attendu;
  };
  for (const Cas& c : {
           Cas{"the batch accepted", "", 0, {ACCEPTE}},
           Cas{"batch 012 rejected with code 2001", "--lot 012 --issue lot:2001", 0,
               {"||202612140000|2|00000123456789|CPAM0100000001|12|202612140000|9|2001|LOT REJETE|"}},
           Cas{"the second invoice rejected, then the batch accepted",
               "--issue facture:2004:2 --issue accepte", 0,
               {"||202612140000|2|00000123456789|CPAM0100000001|1|202612140000|9|2004|"
                "987654322 FACTURE REJETEE|",
                ACCEPTE}},
           // The date pivot: 31 December 96 is of 2096, 1 January 97 of 1997.
           Cas{"dates on both sides of the pivot", "--date 311296 --date-lot 010197", 0,
               {"||209612310000|2|00000123456789|CPAM0100000001|1|199701010000|||LOT ACCEPTE|"}},
           // Fields the translation cannot read come back as "?", the rest as they are.
           Cas{"31 February and a destination in lower case", "--date 310201 --destinataire cpam0100000001",
               0xFE00, {"||?|2|00000123456789|?|1|202612140000|||LOT ACCEPTE|"}},
           Cas{"only a message of another reference", "--reference 931", 0xFD00, {}},
           // Two whole messages, then bytes that are no message: the third acknowledgement fails.
           Cas{"two messages and 3 stray bytes", "--messages 2 --ajouter abc", 0xFD03, {ACCEPTE, ACCEPTE}},
           // 128 (message) + 32 (organism) + 24 (batch): byte 200 lies inside the acknowledgement.
           Cas{"a return cut inside its first acknowledgement", "--couper 200", 0xFD01, {}},
       }) {
    SCOPED_TRACE(c.nom);
    std::string retour, journal;
    ASSERT_EQ(ecrire_retour(c.options, &retour, &journal), 0) << journal;
    std::vector<std::string> lignes;
    EXPECT_EQ(traduire(retour, &lignes), c.statut);
    EXPECT_EQ(lignes, c.attendu);
  }
}

// The builder writes only returns that fit the batch and the norm.
TEST_F(TraductionArlNorme, the_builder_refuses_what_does_not_fit_the_batch) {
  for (const char* options : {"--issue facture:2004:3", "--issue refus", "--lot 1234", "--date 3112",
                              "--issue lot:12345678901", "--destinataire A@B", "--reference 93"}) {
    SCOPED_TRACE(options);
    std::string retour, journal;
    EXPECT_EQ(ecrire_retour(options, &retour, &journal), 1 << 8) << "exit status 1";
    EXPECT_NE(journal.find("arl: "), std::string::npos) << journal;
  }
}

}  // namespace
