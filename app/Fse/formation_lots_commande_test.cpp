// Command 67 through the dispatcher with the lot formation services installed and the test
// double of kobosx answering (tests/frameworks/kobosx_essai: its refusals set by status): what a
// refused signature leaves on the lot's invoices, and the holder code a host gives, which no
// trace, journal or file ever shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "commandes_lots.h"
#include "dossiers_factures_test.h"
#include "fenetres_texte.h"
#include "formation_lots.h"
#include "kobosx_essai_test.h"
#include "messages_postes.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
namespace fs = std::filesystem;

class CommandeFormationLots : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    FormationLots_ReinitialiserPourTests();
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    for (const char* d : {"FSE", "Lots"})
      WritePrivateProfileString("Répertoires"_w1252.c_str(), d, (dossier_ / d).c_str(),
                                Chemin_ProfilPrincipal());
    WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    thelvane::test::construire_dossiers(
        "repertoires FSE Lots B2\nps 12345678\ndate 202401150930\n"
        "facture 000000001\nfacture 000000002\n",
        dossier_.chemin());
    Ini_ReinitialiserPourTests();
    ps_ = thelvane::test::zone_essai(
        {{1, {"0", "8", "99999999"}}, {2, {"1", "0", "", "", "", "", "", "", "12345678", "0"}}});
    ZonePS = {};
    ZonePS.donnees = ps_.data();
    ZonePS.utilise = ZonePS.capacite = ps_.size();
    avant_ = CommandesLots_DefinirServices(ServicesCommandesLots{});
    CommandesLots_Installer();
    Lots_Installer();
  }
  void TearDown() override {
    ZonePS = {};
    CommandesLots_DefinirServices(avant_);
    FormationLots_ReinitialiserPourTests();
    CommandeEssai::TearDown();
  }
  std::string incident(const char* id) {
    Ini_ReinitialiserPourTests();
    const std::string hif = dossier_ / ("FSE/File" + std::string(id) + ".hif");
    return Ini_LireCle(id, "Incident", "", hif.c_str(), 16);
  }
  void lancer() {
    KOB_Command(0, 67);
    TraiterMessagesPostes();
  }

  thelvane::test::KobosxEssai essai_;
  std::vector<uint8_t> ps_;
  ServicesCommandesLots avant_;
};

TEST_F(CommandeFormationLots, a_refused_signature_marks_the_invoices_unless_its_status_says_nothing) {
  struct Cas {
    uint16_t statut;
    const char* marque;
  };
  for (const Cas& c : {Cas{0xF001, ""}, Cas{0xF0A0, "F0A0"}}) {
    SCOPED_TRACE(c.statut);
    essai_.definir_statut("KOB_SignerLotCPS", c.statut);
    lancer();
    EXPECT_EQ(coquille_.champ(3), std::string("Erreur formatage lot, vérifiez et recommencez"_w1252));
    for (const char* id : {"000000001", "000000002"}) EXPECT_EQ(incident(id), c.marque) << id;
    EXPECT_EQ(Lot_Cycle().en_cours, 0);
    EXPECT_FALSE(fs::exists(dossier_ / "Lots/File0001.lot"));
  }
}

TEST_F(CommandeFormationLots, a_host_given_holder_code_reaches_no_trace_journal_or_file) {
  essai_.definir_statut("KOB_SignerLotCPS", 0xF0A0);
  Mode_KOB |= kModeCommandeHote | 0x80;
  std::snprintf(szParam_KOB, sizeof szParam_KOB, "9731");
  lancer();
  Mode_KOB = 0;
  EXPECT_EQ(incident("000000001"), "F0A0");  // the lot went as far as its signature
  const int32_t lignes = Fen_NombreLignes(Fen_Trace());
  EXPECT_GT(lignes, 0);
  for (int32_t n = 0; n < lignes; ++n) {
    char ligne[4096] = {};
    Fen_LireLigne(Fen_Trace(), n, ligne, sizeof ligne);
    EXPECT_EQ(std::string(ligne).find("9731"), std::string::npos) << ligne;
  }
  for (const auto& e : fs::recursive_directory_iterator(dossier_.chemin()))
    if (e.is_regular_file()) {
      EXPECT_EQ(thelvane::test::lire_fichier(e.path()).find("9731"), std::string::npos) << e.path();
    }
}

}  // namespace

namespace {

// A health centre's workstation (the situation's billing number has '0' as third character, its
// settings complete, the card read having stored the number and its key as the practitioner's
// identifier): before each cycle's first lot is signed the CPS card is read again, its code
// typed on the reader. A card of another practitioner stops the run before anything is signed;
// the same practitioner's card, whose billing number comes without its key, lets the lot go on to
// its signature.
TEST_F(CommandeFormationLots, a_health_centre_stops_when_another_cps_card_is_in_the_reader) {
  ps_ = thelvane::test::zone_essai(
      {{1, {"0", "8", "99999999"}}, {2, {"1", "0", "", "", "", "", "", "", "12045678", "0"}}});
  ZonePS.donnees = ps_.data();
  ZonePS.utilise = ZonePS.capacite = ps_.size();
  thelvane::test::ecrire_fichier(std::string(Chemin_DossierApplication()) + "CS.par",
                                 "[Centre]\r\nCategorie=C1\r\n");
  for (const auto& [cle, valeur] :
       {std::pair<std::string, const char*>{"Identifiant", "123456789"},
        {"Code_convention", "1"},
        {std::string("Code_spécialité"_w1252.c_str()), "01"}})
    WritePrivateProfileString("PS", cle.c_str(), valeur, Chemin_ProfilPrincipal());
  WritePrivateProfileString(Ini_SectionParametres(), "Code_au_lecteur", "O",
                            Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  // The signature is refused without marks: a run that reaches it ends there.
  essai_.definir_statut("KOB_SignerLotCPS", 0xF001);

  struct Cas {
    const char* carte;  // the re-read card's billing number
    std::string etat;   // the run's last status line
    bool substituee;
  };
  const std::string impossible = "Formatage lot impossible, vérifiez et recommencez"_w1252.c_str();
  const std::string refusee = "Erreur formatage lot, vérifiez et recommencez"_w1252.c_str();
  const thelvane::test::DossierTemporaire reponses;
  for (const Cas& c : {Cas{"99999999", impossible, true}, Cas{"12345678", refusee, false}}) {
    SCOPED_TRACE(c.carte);
    const std::vector<uint8_t> carte = thelvane::test::zone_essai(
        {{2, {"1", "0", "", "", "", "", "", "", c.carte, "0"}}});
    thelvane::test::ecrire_fichier(reponses / "KOB_LireCartePS.zone",
                                   std::string(carte.begin(), carte.end()));
    essai_.reponses(reponses.chemin());
    essai_commande::g.boites.clear();
    lancer();
    EXPECT_EQ(coquille_.champ(3), c.etat);
    const std::string substituee = "Formatage des lots|Carte CPS substituée"_w1252.c_str();
    EXPECT_EQ(std::count(essai_commande::g.boites.begin(), essai_commande::g.boites.end(),
                         substituee),
              c.substituee ? 1 : 0);
    EXPECT_FALSE(fs::exists(dossier_ / "Lots/File0001.lot"));
    EXPECT_EQ(incident("000000001"), "");
    FormationLots_ReinitialiserPourTests();
  }
}

}  // namespace
