// A reader terminal's configuration read for fleet tracking against the portable-terminal
// simulator (tools/terminalsim, scenario fixtures/terminaux_simules/configuration.txt) in a reader
// terminal of our reader-access manager (platform/trelm) under a temporary root, the test norm's
// tables loaded, the tests' scripts (fixtures/scripts/kobosx/lireconfig.js) writing the header
// group 60 the reading starts behind. The simulator's journal tells each configuration (function
// 13) and state (function 43) request the terminal received.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cadre_operation.h"
#include "chargement.h"
#include "chargeur_tables.h"
#include "codec_zone.h"
#include "configuration_lecteur.h"
#include "configuration_torval.h"
#include "essai_kob.h"
#include "etat_carte.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "banc_terminal_essai.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "message_lecteur.h"
#include "zone_sortie.h"
#include "support_test.h"

namespace {


uint16_t infos_tla1(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "TLA1");
  infos->mode_acces = 3;
  return 0;
}
const kob::ServicesLecteur TERMINAL_TRELM{&infos_tla1, nullptr};

class ConfigurationBanc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    dossier_trelm_ = kob::essai_terminal::installer_trelm(racine_, TRELM_DOSSIER);
    ASSERT_EQ(kob::usLECChargerTrelm(), 0);
    kob::etat_kob().usEtatTRELM = 0;
    VersionsPdT versions{"0812", "                ", "0800"};
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions), 0);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    carte::etat_mgc().tempoExcluOT = 1;
    carte::etat_mgc().repetitionExcluOT = 0;
    ASSERT_EQ(usGTAddLAD("TLA1", 0, 4, 1, 1), 0);
    kob::essai::remplacer_services_lecteur(&TERMINAL_TRELM);
    kob::etat_initialisation().usEtatInitialisation = 0;
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "lireconfig"));
    demarrer();
  }
  void TearDown() override {
    simulateur_.arreter();
    scripts_.arreter();
    kob::usSPLibererConfig();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    usGTSupprTables();
    kob::usLECLibererTrelm();
    kob::etat_kob() = {};
  }

  void demarrer() {
    ASSERT_TRUE(simulateur_.demarrer(dossier_trelm_ + "/TLA1.terminal", "configuration.txt",
                                     racine_ / "terminal.journal"))
        << "the simulator listens";
  }
  // How many requests of the function the terminal received.
  int demandes(uint8_t fonction) const {
    const std::string j = simulateur_.journal();
    char entete[32];
    std::snprintf(entete, sizeof entete, "> 01 02 03 %02X", fonction);
    int n = 0;
    for (std::size_t p = j.find(entete); p != std::string::npos; p = j.find(entete, p + 1)) ++n;
    return n;
  }
  static std::vector<std::pair<std::string, std::string>> composants(const char* nom) {
    std::vector<std::pair<std::string, std::string>> v;
    for (kob::ListeElement* e = kob::lecteurs_suivi_parc().listeInfoLecteur; e != nullptr; e = e->pSuivant) {
      const auto* c = e->pObjet->pCle;
      if (std::string(reinterpret_cast<const char*>(c->pucDonnees), c->usLongueur) != nom) continue;
      for (kob::ListeElement* s = *e->pObjet->ppListeLiee; s != nullptr; s = s->pSuivant)
        v.emplace_back(
            std::string(reinterpret_cast<const char*>(s->pObjet->pCle->pucDonnees), s->pObjet->pCle->usLongueur),
            std::string(reinterpret_cast<const char*>(s->pObjet->pValeur->pucDonnees), s->pObjet->pValeur->usLongueur));
    }
    return v;
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  std::string dossier_trelm_;
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
  kob::test::EnvironnementScripts scripts_;
};

TEST_F(ConfigurationBanc, reads_the_reader_again_only_once_marked_to_be_read) {
  kob::InfoLecteurPCSC sans_pcsc;
  const auto article = [&](uint64_t* taille) {
    uint8_t* a = nullptr;
    const kob::Statut s = kob::usSPDonneArticleConfiguration("TLA1", 1, 0, &a, taille, sans_pcsc);
    kob::liberer(a);
    return s;
  };
  uint64_t taille = 0;
  ASSERT_EQ(article(&taille), 0) << simulateur_.journal();
  EXPECT_EQ(demandes(0x0D), 1);
  EXPECT_EQ(demandes(0x2B), 1);
  // Table 702 over group 61: its serial number is component 1, its maker 30, the kernel and
  // card-service versions 31 and 32, its software's version 34; no application is named "TLA".
  EXPECT_EQ(composants("TLA1"), (std::vector<std::pair<std::string, std::string>>{
                                    {"1", "42"}, {"30", "LECTEUR SIMULE"}, {"31", "0104"}, {"32", "0207"}, {"34", "0300"}}));
  EXPECT_EQ(taille, 38u) << "five items, each an id and a length before the value";
  EXPECT_EQ(kob::lecteurs_suivi_parc().bLecteurAjoute, 1);

  // Up to date: the record serves again, the reader is not asked.
  ASSERT_EQ(article(&taille), 0);
  EXPECT_EQ(demandes(0x0D), 1);
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 1);
  kob::etat_suivi_parc().bClefDejaUtilisee = 0;

  // A card read that found the terminal restarted marks it: the next article reads it again.
  ASSERT_EQ(kob::usSPUpdateEtatConfigLecteur("TLA1", "1"), 0);
  ASSERT_EQ(article(&taille), 0);
  EXPECT_EQ(demandes(0x0D), 2);
  EXPECT_EQ(demandes(0x2B), 2);
}

// A portable terminal reached as a PC/SC reader named with " TL " (the PC/SC test double hands
// its escapes to the simulator, no manager bound), read in TL mode: only an answer holding a
// "TLA" record in one of its whole 50-byte records from offset 68 is converted.
uint16_t infos_pcsc(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "Lecteur TL 01 01");
  infos->mode_acces = 1;
  return 0;
}
const kob::ServicesLecteur TERMINAL_PCSC{&infos_pcsc, nullptr};

class ConfigurationTL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    ASSERT_TRUE(double_.pret());
    std::string norme;
    ASSERT_NO_FATAL_FAILURE(norme = dossier_norme());
    VersionsPdT versions{"0812", "                ", "0800"};
    ASSERT_EQ(usGTChargerTables(norme.c_str(), &versions), 0);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    carte::etat_mgc().tempoExcluOT = 1;
    carte::etat_mgc().repetitionExcluOT = 0;
    kob::etat_kob().usEtatTRELM = 0x8FFF;
    kob::essai::remplacer_services_lecteur(&TERMINAL_PCSC);
    kob::etat_initialisation().usEtatInitialisation = 0;
    ASSERT_TRUE(simulateur_.demarrer(double_.socket(), scenario(), racine_ / "terminal.journal"));
  }
  // The folder of the reference tables loaded, and the terminal's scenario.
  virtual std::string dossier_norme() { return thelvane::test::dossier_fixtures() + "/norme"; }
  virtual const char* scenario() const { return "configuration_tla.txt"; }
  void TearDown() override {
    simulateur_.arreter();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    carte::FinTORVAL();
    usGTSupprTables();
    kob::etat_kob() = {};
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  kob::essai_terminal::DoublePcscTL double_{racine_, PCSC_SORTIES, "Lecteur TL 01 01"};
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
};

// The fields of the groups written in the zone's first block, in order ("id:field|field|...").
std::vector<std::string> groupes_ecrits(const kob::ZData& zone, uint64_t ecrit) {
  uint8_t* bloc = zone.TZData[0];
  uint64_t taille = ecrit;
  const kob::ZData z{1, &bloc, &taille};
  std::vector<std::string> v;
  kob::PositionZData p{};
  uint16_t id = 0;
  for (uint8_t premier = 1; ecrit != 0 && usMANAvanceDebutGroupeSuivant(z, premier, &p, &id) == 0; premier = 0) {
    std::string g = std::to_string(id) + ":";
    kob::PositionZData c{};
    uint64_t lg = 0;
    for (uint8_t n = 1; n != 0 && usMANGetAdresseChampGroupeCourant(n, z, p, &c, &lg) == 0; ++n)
      g += (n > 1 ? "|" : "") + std::string(reinterpret_cast<const char*>(bloc) + c.szPosDansMatrice, lg);
    v.push_back(g);
  }
  return v;
}

// One reading of the terminal in TL mode into a zone of its own, nothing recorded: its status,
// the "TLA" flag, the readers counted and the groups written.
struct Lecture {
  kob::Statut statut;
  uint8_t tla;
  uint16_t lus;
  std::vector<std::string> groupes;
};
Lecture lire_en_mode_tl() {
  uint8_t* blocs[1] = {};
  uint64_t tailles[1] = {};
  kob::ZData zone{1, blocs, tailles};
  EXPECT_EQ(kob::usMEMCalculeEtAlloueZoneSortie(kob::FONCTION_CONFIGURATION, 1, &zone), 0);
  std::vector<uint8_t> in(64, 0), out(512, 0);
  uint16_t position = 0;
  EXPECT_EQ(kob::usLECEnteteMsgIn(kob::FONCTION_CONFIGURATION, in.data(), &position), 0);
  kob::PositionZData groupe{}, fin{}, champ{};
  Lecture l{0, 0xAA, 0, {}};
  l.statut = kob::usLECLireConfigLecteur("Lecteur TL 01 01", in.data(), position, out.data(),
                                         static_cast<uint16_t>(out.size()), &groupe, zone, &fin, &champ, &l.lus, 1,
                                         &l.tla, 1);
  if (zone.TZData[0] != nullptr) l.groupes = groupes_ecrits(zone, fin.szPosDansMatrice);
  kob::usMEMLibererZone(&zone);
  return l;
}

TEST_F(ConfigurationTL, only_a_whole_record_from_offset_68_is_scanned_for_the_portable_application) {
  struct Cas {
    const char* quoi;
    kob::Statut statut;
    uint8_t tla;
    uint16_t lus;
    std::vector<std::string> groupes;
  };
  const Cas cas[] = {
      {"118 bytes: one record scanned, the sizes fit no number of applications", 0xF0FF, 1, 1, {}},
      {"117 bytes: not scanned, nothing converted", 0, 0, 0, {}},
      {"234 bytes: the hardware and the first four applications (the field's largest count)", 0, 1, 1,
       {"61:PCSC|TERMINAL TL|42|01|10|TLA SIMULE|0300|Noyau|0104|||SupDC|0207||", "62:0140|TABLES.KOB|0800",
        "63:0401|0402|0403|0404", "69:10|1|APPLI1|2|APPLI2|3|APPLI3|4|APPTLA"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const Lecture l = lire_en_mode_tl();
    EXPECT_EQ(l.statut, c.statut);
    EXPECT_EQ(l.tla, c.tla);
    EXPECT_EQ(l.lus, c.lus);
    EXPECT_EQ(l.groupes, c.groupes);
  }
  // The state was asked only of the terminal whose answer was converted.
  int etats = 0;
  for (const auto& m : simulateur_.messages()) etats += m.size() >= 4 && m[3] == 0x2B ? 1 : 0;
  EXPECT_EQ(etats, 1);
}

// Appends `lignes` at the end of the table that `debut` opens in a norm source; returns the
// index the first of them takes (the rows the table held before).
std::size_t ajouter_lignes(std::string& source, const std::string& debut, const std::string& lignes) {
  const std::size_t table = source.find(debut);
  EXPECT_NE(table, std::string::npos) << debut;
  if (table == std::string::npos) return 0;
  const std::size_t fin = source.find("\nFIN\n", table);
  EXPECT_NE(fin, std::string::npos) << debut;
  if (fin == std::string::npos) return 0;
  std::size_t rangs = 0;
  for (std::size_t l = source.find("\nLIGNE ", table); l != std::string::npos && l < fin;
       l = source.find("\nLIGNE ", l + 1))
    ++rangs;
  source.insert(fin + 1, lignes);
  return rangs;
}

// The same terminal over reading tables of function 13 made of the test norm with its first
// super-group of two groups: 61 (the reader's components, 40 bytes: kind 15, serial 21, version 4)
// and 62 (a count field, then applications of a name of 26 characters and a version of 4), built
// by the norm's builder (tools/tablekob) into a folder of the test.
class ConfigurationTLComposants : public ConfigurationTL {
 protected:
  std::string dossier_norme() override {
    using thelvane::test::entre_apostrophes;
    const std::string source = racine_ / "norme", sortie = racine_ / "tables";
    std::string journal;
    EXPECT_EQ(thelvane::test::executer_commande(
                  "cp -r " + entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") + " " +
                      entre_apostrophes(source),
                  &journal),
              0)
        << journal;
    std::string lecteur = thelvane::test::lire_fichier(source + "/kob/lecteur.txt");
    // Groups 61 and 62 in place of the first super-group's four; their fields after the rows of
    // the configuration fields' table, the application's two sub-fields after the sub-field rows.
    const std::size_t champs = ajouter_lignes(lecteur, "TABLE 503 ",
                                              "LIGNE 15 3 0 1 0 0\nLIGNE 21 3 0 1 0 0\nLIGNE 4 1 0 1 0 0\n"
                                              "LIGNE 2 7 0 1 0 0\n");
    const std::size_t sous_champs = ajouter_lignes(lecteur, "TABLE 504 ", "LIGNE 26 3\nLIGNE 4 1\n");
    ajouter_lignes(lecteur, "TABLE 503 ", "LIGNE 30 3 2 9 0 " + std::to_string(sous_champs) + "\n");
    const std::string groupes = "LIGNE 61 1 3 " + std::to_string(champs) + "\nLIGNE 62 1 2 " +
                                std::to_string(champs + 3) + "\n";
    for (const auto& [avant, apres] : {std::pair<std::string, std::string>{"LIGNE 13 4 1 0\n", "LIGNE 13 2 1 0\n"},
                                       {"LIGNE 61 1 7 34\nLIGNE 62 1 3 41\nLIGNE 63 1 4 44\nLIGNE 69 1 2 48\n", groupes}}) {
      const std::size_t p = lecteur.find(avant);
      EXPECT_NE(p, std::string::npos) << avant;
      if (p != std::string::npos) lecteur.replace(p, avant.size(), apres);
    }
    thelvane::test::ecrire_fichier(source + "/kob/lecteur.txt", lecteur);
    thelvane::test::creer_dossiers(sortie);
    EXPECT_EQ(thelvane::test::executer_commande(
                  entre_apostrophes(TABLEKOB) + " " + entre_apostrophes(source) + " " + entre_apostrophes(sortie),
                  &journal),
              0)
        << journal;
    return sortie;
  }
  const char* scenario() const override { return "configuration_composants.txt"; }
};

TEST_F(ConfigurationTLComposants, counts_the_applications_and_closes_group_61_with_the_versions) {
  // Hardware 40 bytes, applications of 30: 100 bytes after the status byte are 2 applications,
  // 101 none whole.
  uint8_t nb = 0;
  EXPECT_EQ(kob::usLECCalculerNbAppli(100, &nb), 0);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(kob::usLECCalculerNbAppli(101, &nb), 0xF0FF);

  struct Cas {
    const char* quoi;
    kob::Statut statut;
    std::vector<std::string> groupes;
  };
  const Cas cas[] = {
      {"131 bytes: three applications, the count field 3 + 2, the reader's kind PCSC in TL mode", 0,
       {"61:PCSC|000000000000000000042|812|Noyau|0104|||SupDC|0207||",
        "62:5|LECTURE VITALE|TLA|FACTURATION|203|TELETRANSMISSION|105"}},
      {"132 bytes: no whole number of applications, the reader still counted", 0xF0FF, {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const Lecture l = lire_en_mode_tl();
    EXPECT_EQ(l.statut, c.statut);
    EXPECT_EQ(l.tla, 1);
    EXPECT_EQ(l.lus, 1);
    EXPECT_EQ(l.groupes, c.groupes);
  }
}

}  // namespace
