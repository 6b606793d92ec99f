// Command 40 with the test double of kobosx (tests/frameworks/kobosx_essai): its configuration
// answer is a zone written by each case into the double's answers folder, the reader's date
// "20240311" or the status set. The report shown is read back from Output.par of the interface
// directory (the result window appends there what it shows) against the golden files of
// fixtures/rapport_configuration.
#include "rapport_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chargement.h"
#include "commande_essai_test.h"
#include "configuration_vod.h"
#include "kobosx_essai_test.h"
#include "resultat_fenetre.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::lire_fichier;

// The groups 60 to 64 as KOB_LireConfig gives them, in the text form of the zones.
const std::string kEntete = "60|4.10.2|0401|V2.3\n";
const std::string kLecteur = "61|KOB-3|PCSC|Lecteur bureau|x|y|LOG7|1.2\n";
const std::string kTables = "62|2.05|TABLES-NORME|0812\n63|0401|0402|0403|0404\n";
const std::string kComposants =
    "64|10|Module de facturation|4.10.2\n64|11|Tables de la norme|0812\n64|12|Pilote|V2.3\n";

std::string golden(const std::string& nom) {
  return lire_fichier(thelvane::test::dossier_sources() + "/fixtures/rapport_configuration/" +
                      nom);
}

class RapportConfiguration : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    Resultat_Effacer();
    kob_.korum(true);
    kob_.reponses(reponses_.chemin());
    ASSERT_EQ(Charger_KOB(), 1);
    ConfigurationVOD_Installer();
    avant_ = ConfigurationVOD_DefinirServices(ServicesConfiguration{});
    ServicesConfiguration s;
    s.decoder_configuration = DecoderConfiguration;
    ConfigurationVOD_DefinirServices(s);
    WritePrivateProfileString("KORUM-Orbile", "NomRessourceLecteur", "VIT0",
                              Chemin_ProfilPrincipal());
  }
  void TearDown() override {
    ConfigurationVOD_DefinirServices(avant_);
    Resultat_Effacer();
    CommandeEssai::TearDown();
  }
  void reponse(const std::string& texte) {
    const auto z = depuis_texte(texte);
    thelvane::test::ecrire_fichier(reponses_ / "KOB_LireConfig.zone",
                                   std::string(z.begin(), z.end()));
  }
  std::string output() const {
    return thelvane::test::existe(interface("Output.par")) ? lire_fichier(interface("Output.par"))
                                                           : "(absent)";
  }
  std::string configuration(const char* cle) {
    char t[256];
    GetPrivateProfileString("Configuration", cle, "(none)", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
  bool date_demandee() const {
    return kob_.journal().find("KOB_LireDateLecteur VIT0") != std::string::npos;
  }

  thelvane::test::KobosxEssai kob_;
  thelvane::test::DossierTemporaire reponses_;
  ServicesConfiguration avant_;
};

// The cases of the report: which groups the answer holds, the statuses of the configuration and
// of the reader's date, the golden report, whether the date was asked and whether an error was
// reported.
TEST_F(RapportConfiguration, the_command_shows_the_report_of_the_groups_it_was_given) {
  struct Cas {
    const char* nom;
    std::string zone;
    uint16_t statut, statut_date;
    const char* golden;
    bool date, erreur;
  } cas[] = {
      {"every group", kEntete + kLecteur + kTables + kComposants, 0, 0, "complet.txt", true, false},
      {"no group 61: no reader, no date", kEntete + kTables + kComposants, 0, 0, "sans_lecteur.txt",
       false, false},
      {"a date error: reported, the rest shown", kEntete + kLecteur + kTables + kComposants, 0,
       0x6F03, "sans_date.txt", true, true},
      {"status 0x400 is an answer, not an error", kEntete + kLecteur + kTables + kComposants,
       0x400, 0, "complet.txt", true, false},
      {"the header alone", kEntete, 0, 0, "entete.txt", false, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Output.par holds what an earlier command left: command 40 starts it afresh.
    thelvane::test::ecrire_fichier(interface("Output.par"), "* Ancien :\nreste\n");
    WritePrivateProfileString("Configuration", nullptr, nullptr, Chemin_ProfilPrincipal());
    reponse(c.zone);
    kob_.definir_statut("KOB_LireConfig", c.statut);
    kob_.definir_statut("KOB_LireDateLecteur", c.statut_date);
    essai_commande::g.boites.clear();
    const std::size_t journal = kob_.journal().size();
    KOB_Command(0, 40);
    EXPECT_EQ(output(), golden(c.golden));
    EXPECT_EQ(kob_.journal().find("KOB_LireDateLecteur", journal) != std::string::npos, c.date);
    EXPECT_EQ(essai_commande::g.boites.size(), c.erreur ? 1u : 0u)
        << (essai_commande::g.boites.empty() ? "" : essai_commande::g.boites[0]);
    EXPECT_EQ(configuration("KOB"), "4.10.2");
    EXPECT_EQ(configuration("TRELM"), "0401");
    EXPECT_EQ(configuration("VRM"), "V2.3");
  }
  EXPECT_TRUE(date_demandee());
}

// Keys: cut to 127 bytes, left as they were when their field is absent (its line stays, empty).
TEST_F(RapportConfiguration, versions_are_recorded_only_when_given_and_cut_to_127_bytes) {
  WritePrivateProfileString("Configuration", "TRELM", "ancien", Chemin_ProfilPrincipal());
  const std::string longue(200, 'K');
  thelvane::test::Octets z;
  thelvane::test::groupe(z, 60, {longue});
  ASSERT_EQ(DecoderConfiguration(z.data(), z.size()), 0);
  EXPECT_EQ(configuration("KOB"), longue.substr(0, 127));
  EXPECT_EQ(configuration("TRELM"), "ancien");
  EXPECT_EQ(configuration("VRM"), "(none)");
  EXPECT_EQ(Resultat_Lignes(), (std::vector<std::string>{"Version des KOB : " + longue, "", "", " "}));
  EXPECT_EQ(Resultat_Titre(), "Configuration KOB et lecteur");
}

// The report's buffer of 16,384 bytes is never written past: a value longer than the room left
// is dropped (its label kept), and a zone of many components stops where the room ends.
TEST_F(RapportConfiguration, the_report_never_grows_past_its_buffer) {
  const auto longueur = [] {
    std::size_t n = 0;
    for (const std::string& l : Resultat_Lignes()) n += l.size() + 1;
    return n - 1;  // the separators between lines
  };
  thelvane::test::Octets z = depuis_texte(kEntete);
  thelvane::test::groupe(z, 64, {"10", std::string(20000, 'L'), "1.0"});
  ASSERT_EQ(DecoderConfiguration(z.data(), z.size()), 0);
  const auto lignes = Resultat_Lignes();
  ASSERT_GE(lignes.size(), 8u);
  EXPECT_EQ(lignes[6], "Libell\xE9 descriptif : ") << "the label stays, the value is dropped";
  EXPECT_EQ(lignes[7], "Version du composant : 1.0");

  z = depuis_texte(kEntete);
  for (int i = 0; i < 400; ++i)
    thelvane::test::groupe(z, 64, {std::to_string(i), std::string(60, 'C'), "1.0"});
  ASSERT_EQ(DecoderConfiguration(z.data(), z.size()), 0);
  EXPECT_LE(longueur(), 16383u);
  EXPECT_GT(longueur(), 16000u) << "filled up to the room";
}

}  // namespace
