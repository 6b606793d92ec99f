// A batch of FSE signed through kobosx (KOB_SignerLotCPS) with fleet tracking on: the framework
// started as in the field over a whole installation (essai_parc.h), the simulated CPS card in a
// reader terminal of the reader-access manager's stand-in with its PKCS#11 module stand-in
// (signature/banc_cps.h), the terminal's own messages answered by the portable-terminal simulator
// (tools/terminalsim, scenario fixtures/terminaux_simules/configuration.txt), so that the reader's
// configuration is read for the batch's reader article. The configuration articles that the secured invoices left in the batch
// (type A and B records) leave the signed batch and go into the configuration history file, which
// the outside reader tools/suivi_parc/lire_article.py reads back, while the history's delay has
// not run out; once it has (a workstation without a history counts from the default date), the
// whole history goes to the batch and the file starts again. An invoice signed by the card
// (KOB_SignerFactureCPS) on the same rig ends with its own configuration article.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_cps.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_formatage.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "signature_facture_cps.h"
#include "signature_lot_cps.h"
#include "suivi_parc/essai_parc.h"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::facture_signee;
using kob::test::groupe;
using kob::test::hmac;
using kob::test::Octets;
using kob::test::type6;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

kob::Statut trelm_accepte(const char*, const char*, const char*) { return 0; }
constexpr kob::ServicesSignatureLot TRELM_ESSAI{&trelm_accepte};

// A single batch (rank 7) of FSE: group 11, the records and their HMAC, then group 16.
Octets lot(const Octets& enr) {
  return concat({groupe(11, {enr, hmac(enr)}),
                 groupe(16, {kob::test::octets("7"), kob::test::octets("2"), kob::test::octets("3")})});
}

using kob::test::date_historique;

class LotSigneParc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    installation_ = std::make_unique<kob::test::InstallationParc>();
    banc_ = std::make_unique<kob::test::BancCPS>();
    const ::testing::AssertionResult monte = banc_->monter();
    if (!monte) GTEST_SKIP() << monte.message();
    ASSERT_TRUE(terminal_.demarrer(banc_->trelm().racine() / "Library/Application Support/trelm/LECT1.terminal",
                                   "configuration.txt", banc_->trelm().racine() / "terminal.journal"));
    kob::essai::remplacer_services_signature_lot(&TRELM_ESSAI);
  }
  // The framework started, over a history begun now when `historique` is set, without one
  // otherwise.
  void demarrer(bool historique) {
    creation_ = date_historique(std::time(nullptr));
    if (historique) thelvane::test::ecrire_fichier(installation_->fichier("historique.log"), creation_);
    const std::string autorite = p11proxy::essai::jeton_de_la_construction() + "/autorite/ac.pem";
    ASSERT_EQ(KOB_InitLIB2(installation_->korum("RacinesAutoriteCPS=" + autorite + "\r\n").c_str()), 0);
    kob::etat_kob().bSerieEnCours = 0;
  }
  void TearDown() override {
    kob::essai::remplacer_services_signature_lot(nullptr);
    if (banc_ != nullptr) banc_->demonter();
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    terminal_.arreter();
    banc_.reset();
    installation_.reset();
  }

  uint16_t signer(Octets zone, Octets* sortie) {
    int16_t nb = 1;
    uint8_t* sorties[1] = {nullptr};
    uint64_t taille[1] = {0};
    const uint16_t s = KOB_SignerLotCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR,
                                        kob::test::BancCPS::CODE, 1, 1, zone.data(), zone.size(), &nb, sorties, taille);
    if (s == 0) {
      sortie->assign(sorties[0], sorties[0] + taille[0]);
      KOB_LibererZoneMem(sorties[0]);
    }
    return s;
  }

  // The outside reader's lines for the history file.
  std::vector<std::string> historique() const {
    std::string sortie;
    EXPECT_EQ(executer_commande("python3 " + entre_apostrophes(LECTEUR_ARTICLE) + " --historique " +
                                    entre_apostrophes(installation_->fichier("historique.log")),
                                &sortie),
              0)
        << sortie;
    std::vector<std::string> l;
    for (std::size_t d = 0, f; (f = sortie.find('\n', d)) != std::string::npos; d = f + 1)
      l.push_back(sortie.substr(d, f - d));
    return l;
  }

  kob::test::Lie lie_;
  std::string creation_;
  std::unique_ptr<kob::test::InstallationParc> installation_;
  std::unique_ptr<kob::test::BancCPS> banc_;
  kob::essai_terminal::Simulateur terminal_{TERMINALSIM, TERMINAUX_SIMULES};
};

std::string hexa(const std::string& t) {
  std::string h;
  char c[3];
  for (unsigned char o : t) {
    std::snprintf(c, sizeof c, "%02X", o);
    h += c;
  }
  return h;
}

TEST_F(LotSigneParc, the_two_articles_of_a_signed_batch_leave_it_for_the_history_file) {
  ASSERT_NO_FATAL_FAILURE(demarrer(true));
  const Octets& cert = banc_->certificat();
  const Octets a1 = kob::test::article_parc({{4, "Premier"}, {26, "20261201100000"}});
  const Octets a2 = kob::test::article_parc({{4, "Second"}, {26, "20261202100000"}});
  const Octets enr = concat({facture_signee(cert, 1), a1, facture_signee(cert, 2), a2, type6()});
  Octets sortie;
  ASSERT_EQ(signer(lot(enr), &sortie), 0);

  // No A or B record is left in the signed batch.
  const Octets signe = kob::test::champ_de(sortie, 11, 1);
  ASSERT_FALSE(signe.empty());
  for (std::size_t o = 0; o + 128 <= signe.size(); o += 128)
    EXPECT_TRUE(signe[o] != 'A' && signe[o] != 'B') << "record " << o / 128 << " is " << signe[o];

  // The history: its creation date, the workstation's article, then each batch article once,
  // its items as they were.
  const std::vector<std::string> l = historique();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], "date\t" + creation_);
  std::vector<std::size_t> articles;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i].rfind("article\t", 0) == 0) articles.push_back(i);
  ASSERT_EQ(articles.size(), 3u) << "the workstation's and the batch's two";
  const auto dans = [&](std::size_t n, const std::string& ligne) {
    const std::size_t fin = n + 1 < articles.size() ? articles[n + 1] : l.size();
    return std::find(l.begin() + static_cast<long>(articles[n]), l.begin() + static_cast<long>(fin), ligne) !=
           l.begin() + static_cast<long>(fin);
  };
  EXPECT_TRUE(dans(1, "4\t" + hexa("Premier")));
  EXPECT_TRUE(dans(2, "4\t" + hexa("Second")));
  EXPECT_TRUE(dans(2, "26\t" + hexa("20261202100000")));
}

// No history yet: it counts from the default date, its delay has run out, and the batch carries
// the whole history (the workstation's article, then the batch's two, each first item in place)
// after its invoices; the file then holds only a new creation date.
TEST_F(LotSigneParc, an_overdue_history_goes_whole_to_the_batch_and_starts_again) {
  ASSERT_NO_FATAL_FAILURE(demarrer(false));
  const Octets& cert = banc_->certificat();
  const Octets a1 = kob::test::article_parc({{4, "Premier"}, {26, "20261201100000"}});
  const Octets a2 = kob::test::article_parc({{4, "Second"}, {26, "20261202100000"}});
  Octets sortie;
  ASSERT_EQ(signer(lot(concat({facture_signee(cert, 3), a1, facture_signee(cert, 4), a2, type6()})), &sortie), 0);
  const Octets signe = kob::test::champ_de(sortie, 11, 1);
  std::vector<std::size_t> types_a;
  for (std::size_t o = 0; o + 128 <= signe.size(); o += 128)
    if (signe[o] == 'A') types_a.push_back(o);
  ASSERT_EQ(types_a.size(), 3u);
  // Each article keeps its items (the history adds its extraction items after them).
  const auto porte = [&](std::size_t a, const std::string& valeur) {
    Octets item{4, static_cast<uint8_t>(valeur.size())};
    item.insert(item.end(), valeur.begin(), valeur.end());
    const auto debut = signe.begin() + static_cast<long>(types_a[a]);
    return std::search(debut, debut + 128, item.begin(), item.end()) == debut + 3;
  };
  EXPECT_TRUE(porte(1, "Premier"));
  EXPECT_TRUE(porte(2, "Second"));
  const std::string contenu = thelvane::test::lire_fichier(installation_->fichier("historique.log"));
  EXPECT_EQ(contenu.size(), 12u) << "a new creation date only";
}

// An FSE signed by the CPS card through kobosx (KOB_SignerFactureCPS) with fleet tracking on: the
// signed records, their E and Z runs, then the configuration article of the workstation and of the
// card's reader terminal as the invoice's last records, covered by the invoice's HMAC. The outside
// reader takes the article (type A record, then type B records) with its CRC.
TEST_F(LotSigneParc, a_signed_invoice_ends_with_its_configuration_article) {
  ASSERT_NO_FATAL_FAILURE(demarrer(true));
  Octets enr = enregistrement("2A", {{1, "2345    "}, {36, "D"}});
  Octets e5 = enregistrement("5 ");
  // The certification zone of an FSE not yet signed: no mark of either card, ciphered.
  std::memcpy(e5.data() + 104, "\x11\x22\x33\x44", 4);
  e5[120] = 0x0A;
  e5[121] = 0x0B;
  e5[123] = 0x00;
  e5[124] = 0x00;
  e5[125] = 0x01;
  e5[126] = 0x00;
  enr = concat({enr, e5, enregistrement("C1")});
  Octets crl(40, 'c');
  crl[18] = 'F';
  const Octets entree = groupe(150, {crl, enr, hmac(enr), {}});

  // The configuration article that ends the signed invoice (empty when none does), its items read
  // by the outside reader.
  const auto article_signe = [&](std::vector<std::string>* items) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(KOB_SignerFactureCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR,
                                   kob::test::BancCPS::CODE, 1, entree.data(), entree.size(), &sortie, &taille),
              0);
    const Octets signee(sortie, sortie + taille);
    KOB_LibererZoneMem(sortie);
    const Octets champ2 = kob::test::champ_de(signee, 150, 2);
    EXPECT_EQ(champ2.size() % 128, 0u);
    EXPECT_EQ(kob::test::champ_de(signee, 150, 3), hmac(champ2)) << "the HMAC covers the whole invoice";
    // Behind the records: the E run, the Z run, then a type A record and its type B records to the
    // end of the invoice.
    std::size_t o = std::min(enr.size(), champ2.size());
    while (o + 128 <= champ2.size() && champ2[o] == 'E') o += 128;
    while (o + 128 <= champ2.size() && champ2[o] == 'Z') o += 128;
    EXPECT_GT(o, enr.size()) << "signed";
    const Octets article(champ2.begin() + static_cast<long>(o), champ2.end());
    items->clear();
    if (article.empty()) return article;
    EXPECT_EQ(article[0], 'A');
    for (std::size_t b = 128; b < article.size(); b += 128) EXPECT_EQ(article[b], 'B') << "record " << b / 128;
    std::vector<std::vector<std::string>> lignes;
    EXPECT_EQ(kob::test::lire_articles(installation_->fichier("."), {article}, &lignes), 0);
    if (!lignes.empty()) *items = lignes[0];
    return article;
  };
  const auto porte = [](const std::vector<std::string>& items, const std::string& id) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& l) { return l.rfind(id + "\t", 0) == 0; });
  };

  // The first invoice: the workstation (its identifier 3, its identity 25, its version 151) and the
  // reader terminal as the simulator describes it (serial "00000042" recorded as item 1).
  std::vector<std::string> items;
  ASSERT_FALSE(article_signe(&items).empty()) << "no configuration article after the signature";
  EXPECT_TRUE(porte(items, "3"));
  EXPECT_TRUE(porte(items, "25"));
  EXPECT_TRUE(porte(items, "151"));
  EXPECT_NE(std::find(items.begin(), items.end(), "1\t" + hexa("42")), items.end());
  EXPECT_TRUE(porte(items, "34"));

  // The reader's record is now up to date: the next invoice carries no article.
  EXPECT_TRUE(article_signe(&items).empty());
  // Once the terminal is to be read again (as after its restart), the next invoice carries the
  // article again, without the workstation identity, which travelled once.
  ASSERT_EQ(kob::usSPUpdateEtatConfigLecteur(kob::test::BancCPS::LECTEUR, "1"), 0);
  ASSERT_FALSE(article_signe(&items).empty());
  EXPECT_TRUE(porte(items, "3"));
  EXPECT_FALSE(porte(items, "25"));
  EXPECT_TRUE(porte(items, "151"));
}

}  // namespace
