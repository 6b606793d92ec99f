/*
 * Runs each billing wrapper against a trial kobosx and a temporary simulation folder, and checks
 * which route answers, with what status and what output. The fixture resets the simulation case,
 * points "Simulateur" at copied case files and installs a date corrector that only records what it
 * receives. Tests then steer the wrappers through profile settings and the case number, both of
 * which can change between two calls. The journal of the trial kobosx is the evidence of framework
 * calls: tests compare it before and after, or read its last record. Two tables are indexed by the
 * order of the wrapper list, so a wrapper added or moved there has to be added or moved in both.
 */
#include "appels_kob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "appel_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"

using namespace thelvane::cp1252;
using thelvane::test::KobosxEssai;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;

namespace {

namespace fs = std::filesystem;

// An invoice zone: the FSE part (groups 150, 154) and the DRE part (groups 160, 164), then a
// second DRE head that ends the DRE part.
const std::vector<uint8_t> kFacture = zone_essai({{150, {"F1"}},
                                                  {154, {"F2"}},
                                                  {160, {"D1"}},
                                                  {164, {"D2"}},
                                                  {160, {"D3"}}});

// Copies of the zones handed to the date corrector, oldest first. It sits at namespace level
// because the corrector lambda captures nothing; each SetUp empties it.
std::vector<std::vector<uint8_t>> g_corrigees;

// State shared by the tests: the trial framework with its own folder, and the bridge services that
// were installed before the test. The simulation case, the services and the "Simulateur" folder
// outlive a fixture object, so TearDown has to put them back for the next test.
class AppelsKOB : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(simulation());
    // The case files are copied so that the recording test can overwrite and delete them without
    // touching the fixtures. copy_file without options throws when the target exists, so the
    // folder must not already hold these names.
    for (const auto& f : fs::directory_iterator(thelvane::test::dossier_sources() +
                                                "/fixtures/routes/simulation"))
      fs::copy_file(f.path(), simulation() + "/" + f.path().filename().string());
    RepertoireCharge_Definir("Simulateur", simulation().c_str());
    DefinirCasSimulation(0);
    g_corrigees.clear();
    ServicesPont s;
    // The bytes are copied during the call, because the test releases the zone before it looks at
    // them. The zone itself is left unchanged.
    s.corriger_date_naissance = [](uint8_t* zone, uint64_t longueur) {
      g_corrigees.emplace_back(zone, zone + longueur);
    };
    avant_ = Pont_DefinirServices(s);
  }
  void TearDown() override {
    Pont_DefinirServices(avant_);
    DefinirCasSimulation(0);
    RepertoireCharge_ReinitialiserPourTests();
  }

  std::string simulation() const { return essai_.dossier() / "Simu"; }
  // Opens kobosx; a test that skips this call sees the framework route answer its "not open"
  // statuses. The function returns void because ASSERT_EQ needs that.
  void charger() {
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
  }
  static void korum_orbile(const char* cle, const char* valeur) {
    WritePrivateProfileString("KORUM-Orbile", cle, valeur, Chemin_ProfilPrincipal());
  }
  // The section name holds an accent, so it goes through the cp1252 literal instead of being
  // passed as the bytes of the source file.
  static void parametre(const char* cle, const char* valeur) {
    WritePrivateProfileString("Paramètres"_w1252.c_str(), cle, valeur, Chemin_ProfilPrincipal());
  }

  KobosxEssai essai_;
  ServicesPont avant_;
};

// One wrapper called with its usual inputs; the output, when the wrapper has one.
struct Wrapper {
  const char* nom;
  std::function<uint16_t(uint8_t**, uint64_t*)> appeler;
  // False for the two reader date calls, whose lambdas ignore both output arguments; output checks
  // have to skip them.
  bool a_une_sortie = true;
};

// Builds the calls in the order that kRoutes and the expected statuses follow. The lambdas keep
// raw pointers into kFacture, which lives as long as the program, so the list may outlive this
// function.
std::vector<Wrapper> wrappers() {
  const uint8_t* f = kFacture.data();
  const uint64_t n = kFacture.size();
  // Batch formatting and acknowledgement translation take a non-const zone, so they get this copy
  // and kFacture stays intact. Being static, it is reachable from lambdas without capture; each
  // call to wrappers() refills it.
  static std::vector<uint8_t> modifiable;
  modifiable = kFacture;
  return {
      {"KOB_LireConfig", [](uint8_t** o, uint64_t* t) { return Appel_KOB_LireConfig(o, t); }},
      {"KOB_LireCartePS",
       [](uint8_t** o, uint64_t* t) { return Appel_KOB_LireCartePS("PS", "LEC", "1234", o, t); }},
      {"KOB_LireDroitsOrbile",
       [](uint8_t** o, uint64_t* t) {
         return Appel_KOB_LireDroitsOrbile("PS", "LEC", "1234", "20240311", o, t);
       }},
      {"KOB_FormaterFactures",
       [=](uint8_t** o, uint64_t* t) { return Appel_KOB_FormaterFactures('1', '2', 'D', f, n, o, t); }},
      {"KOB_ChiffrerFacture",
       [=](uint8_t** o, uint64_t* t) { return Appel_KOB_ChiffrerFacture(f, n, o, t); }},
      {"KOB_SignerFactureOrbile",
       [=](uint8_t** o, uint64_t* t) { return Appel_KOB_SignerFactureOrbile("LEC", f, n, o, t); }},
      {"KOB_CalculerHashFactureAssure",
       [=](uint8_t** o, uint64_t* t) {
         return Appel_KOB_CalculerHashFactureAssure("SERIE", f, n, o, t);
       }},
      {"KOB_AjouterSignatureAssureFacture",
       [=](uint8_t** o, uint64_t* t) { return Appel_KOB_AjouterSignatureAssureFacture(f, n, o, t); }},
      {"KOB_SignerFactureCPS",
       [=](uint8_t** o, uint64_t* t) {
         return Appel_KOB_SignerFactureCPS("PS", "LEC", "1234", '1', f, n, o, t);
       }},
      {"KOB_SecuriserFacture",
       [=](uint8_t** o, uint64_t* t) {
         return Appel_KOB_SecuriserFacture("PS", "LEC", "1234", '1', "000000042", f, n, o, t);
       }},
      {"KOB_FormaterLot",
       [](uint8_t** o, uint64_t* t) {
         return Appel_KOB_FormaterLot(modifiable.data(), modifiable.size(), o, t);
       }},
      {"KOB_SignerLotCPS",
       [=](uint8_t** o, uint64_t* t) {
         return Appel_KOB_SignerLotCPS("PS", "LEC", "1234", '1', f, n, o, t);
       }},
      {"KOB_FormaterFichier",
       [=](uint8_t** o, uint64_t* t) { return Appel_KOB_FormaterFichier(f, n, o, t); }},
      {"KOB_TraduireARL",
       [](uint8_t** o, uint64_t* t) {
         return Appel_KOB_TraduireARL(modifiable.data(), modifiable.size(), o, t);
       }},
      {"KOB_LireDateLecteur",
       [](uint8_t**, uint64_t*) {
         char date[16] = {};
         return Appel_KOB_LireDateLecteur("LEC", date);
       },
       false},
      {"KOB_MajDateLecteur",
       [](uint8_t**, uint64_t*) {
         // Eight digits and the terminating null fit in the 16 bytes; the buffer is a fresh local
         // at each call because the parameter is not const.
         char date[16] = "20240311";
         return Appel_KOB_MajDateLecteur("LEC", date);
       },
       false},
  };
}

// The route each wrapper takes in six situations, in this order:
//   Connect_APIKW; Connect_APIKW and case 3; Accept_APIKW; Accept_APIKW and case 3; case 3;
//   none of them.
// D remote (not available), S remote without effect, P peer (not available), C case (the
// recorded read, or an empty output with 0), F kobosx.
const char* const kRoutes[] = {
    "DDPCCF",  // LireConfig
    "DDPCCF",  // LireCartePS
    "DDPCCF",  // LireDroitsOrbile
    "DDPPCF",  // FormaterFactures
    "SSPPCF",  // ChiffrerFacture
    "SCPCCF",  // SignerFactureOrbile
    "SSPPCF",  // CalculerHashFactureAssure
    "SSPPCF",  // AjouterSignatureAssureFacture
    "SCPCCF",  // SignerFactureCPS
    "DCPCCF",  // SecuriserFacture
    "DDPPFF",  // FormaterLot
    "SSPPFF",  // SignerLotCPS
    "DDPPCF",  // FormaterFichier
    "DCPCCF",  // TraduireARL
    "DDPPFF",  // LireDateLecteur
    "DDPPFF",  // MajDateLecteur
};

TEST_F(AppelsKOB, each_wrapper_takes_the_route_of_its_table_and_releases_its_output_alike) {
  charger();
  struct Situation {
    const char* connect;
    const char* accept;
    int32_t cas;
  };
  // Same order as the columns of kRoutes. For example, securing has "DCPCCF": in situation 1, with
  // the remote setting on and case 3, its letter is C, so status 0 with no output is expected
  // although the remote route is enabled.
  const Situation situations[] = {{"O", "N", 0}, {"O", "N", 3}, {"N", "O", 0},
                                  {"N", "O", 3}, {"N", "N", 3}, {"N", "N", 0}};
  const auto liste = wrappers();
  // Checked before the loops, since both tables are read with the same index.
  ASSERT_EQ(liste.size(), std::size(kRoutes));
  for (std::size_t s = 0; s < std::size(situations); ++s) {
    korum_orbile("Connect_APIKW", situations[s].connect);
    korum_orbile("Accept_APIKW", situations[s].accept);
    for (std::size_t w = 0; w < liste.size(); ++w) {
      const Wrapper& wr = liste[w];
      const char route = kRoutes[w][s];
      SCOPED_TRACE(std::string(wr.nom) + " situation " + std::to_string(s) + " route " + route);
      DefinirCasSimulation(situations[s].cas);
      const std::string journal_avant = essai_.journal();
      // Deliberately wrong starting values: a wrapper that returned without first setting (null,
      // 0) would fail the output checks below on the routes that give no output.
      uint8_t* sortie = reinterpret_cast<uint8_t*>(1);
      uint64_t taille = 99;
      const uint16_t statut = wr.appeler(&sortie, &taille);
      // Any growth of the journal during the call means that kobosx was reached.
      const bool framework_appele = essai_.journal().size() > journal_avant.size();
      // Only the three reads with recorded files return data for a case. KOB_LireDateLecteur
      // shares the eight-character prefix, hence the second condition.
      const bool lecture = std::strncmp(wr.nom, "KOB_Lire", 8) == 0 && wr.a_une_sortie;
      // D and P expect the same status because this test installs no route operations; the table
      // separates them for the reader, but the check cannot.
      switch (route) {
        case 'D': EXPECT_EQ(statut, KOB_APPEL_ROUTE_INDISPONIBLE); break;
        case 'S': EXPECT_EQ(statut, KOB_APPEL_DISTANT_SANS_EFFET); break;
        case 'P': EXPECT_EQ(statut, KOB_APPEL_ROUTE_INDISPONIBLE); break;
        case 'C': EXPECT_EQ(statut, 0); break;
        case 'F': EXPECT_EQ(statut, 0); break;
      }
      EXPECT_EQ(framework_appele, route == 'F');
      if (wr.a_une_sortie) {
        const bool avec_sortie = route == 'F' || (route == 'C' && lecture);
        EXPECT_EQ(sortie != nullptr, avec_sortie);
        EXPECT_EQ(taille != 0, avec_sortie);
        Appel_KOB_LibererZoneMem(sortie);
      }
      // The call mark must be lifted on every route, including the ones that end in an error.
      EXPECT_EQ(AppelKOB_EnCours(), 0);
    }
  }
}

TEST_F(AppelsKOB, without_kobosx_each_wrapper_fails_with_its_own_status) {
  // The signatures and the batch calls fail like the others: nothing signed passes for signed.
  const uint16_t attendus[] = {0x400, 0x400,  0x400, 0x400,  0x400,  0x400,  0x400,  0x400,
                               0x400, 0xF030, 0x400, 0x400, 0xF030, 0xF030, 0xF030, 0xF030};
  const auto liste = wrappers();
  // Both outputs start at (null, 0) here, so the same checks also hold for the date calls, which
  // never write them.
  for (std::size_t w = 0; w < liste.size(); ++w) {
    SCOPED_TRACE(liste[w].nom);
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(liste[w].appeler(&sortie, &taille), attendus[w]);
    EXPECT_EQ(sortie, nullptr);
    EXPECT_EQ(taille, 0u);
  }
}

TEST_F(AppelsKOB, a_missing_case_file_gives_the_reads_status_and_no_output) {
  struct Cas {
    std::function<uint16_t(uint8_t**, uint64_t*)> lire;
    const char* cle;  // the setting that replaces the default status
    uint16_t defaut;
  };
  const Cas cas[] = {
      {[](uint8_t** o, uint64_t* t) { return Appel_KOB_LireConfig(o, t); }, "Erreur_lecteur",
       1024},
      {[](uint8_t** o, uint64_t* t) { return Appel_KOB_LireCartePS("PS", "L", "", o, t); },
       "Erreur_CPS", 0xF001},
      {[](uint8_t** o, uint64_t* t) { return Appel_KOB_LireDroitsOrbile("P", "L", "", "", o, t); },
       nullptr, 0xF011},
  };
  DefinirCasSimulation(4);
  for (const Cas& c : cas) {
    uint8_t* sortie = nullptr;
    // A nonzero start shows that the failed read itself resets the length.
    uint64_t taille = 7;
    EXPECT_EQ(c.lire(&sortie, &taille), c.defaut);
    EXPECT_EQ(sortie, nullptr);
    EXPECT_EQ(taille, 0u);
    // The patient rights read has no replacing setting in this table, so only its default status
    // is checked.
    if (c.cle == nullptr) continue;
    parametre(c.cle, "513");
    EXPECT_EQ(c.lire(&sortie, &taille), 513);
  }
}

// 1200 does not fit the three digits of a file name; the read must fall back to 000, neither
// failing nor keeping some of the digits.
TEST_F(AppelsKOB, a_case_above_999_reads_case_000) {
  DefinirCasSimulation(1200);
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  EXPECT_EQ(Appel_KOB_LireCartePS("PS", "L", "", &sortie, &taille), 0);
  ASSERT_NE(sortie, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sortie), taille),
            lire_fichier(simulation() + "/CPS000.sim"));
  Appel_KOB_LibererZoneMem(sortie);
}

TEST_F(AppelsKOB, the_securing_mode_is_mapped_before_formatting) {
  charger();
  struct Cas {
    char mode;
    const char* type_regl;
    char attendu;
  };
  // "MSORB" begins with M yet gives '5', so the whole value is compared, not its first letter. A
  // null value deletes the key, which covers the absent setting. Mode '2' shows that other modes
  // pass through unchanged.
  for (const Cas c : {Cas{'0', "M", '1'}, Cas{'0', "MSORB", '5'}, Cas{'0', nullptr, '5'},
                      Cas{'4', "M", '3'}, Cas{'2', "M", '2'}}) {
    WritePrivateProfileString("FSE", "TypeRegl", c.type_regl, Chemin_ProfilPrincipal());
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(Appel_KOB_FormaterFactures('1', c.mode, 'D', kFacture.data(), kFacture.size(),
                                         &sortie, &taille),
              0);
    Appel_KOB_LibererZoneMem(sortie);
    const std::string journal = essai_.journal();
    // The journal accumulates over the loop, so the last record is the one of this call; taking it
    // to the end also proves that nothing was logged after it.
    EXPECT_EQ(journal.substr(journal.rfind("KOB_FormaterFactures")),
              std::string("KOB_FormaterFactures 1 ") + c.attendu + " D\n");
  }
}

TEST_F(AppelsKOB, two_part_calls_send_the_fse_then_the_dre_and_join_their_outputs) {
  charger();
  struct Cas {
    const char* nom;
    std::vector<uint8_t> zone;
    uint16_t statut_fse;
    std::string sortie;  // the joined output, "SCP:" + part for each part sent
    int appels;
  };
  // The closing 160 group alone, needed only for its size.
  const auto g160b = zone_essai({{160, {"D3"}}});
  auto texte = [](const std::vector<uint8_t>& z) { return std::string(z.begin(), z.end()); };
  const auto fse_seule = zone_essai({{150, {"F1"}}, {154, {"F2"}}});
  const auto dre_seule = zone_essai({{160, {"D1"}}, {164, {"D2"}}, {160, {"D3"}}});
  const std::string fse = texte(fse_seule);
  // The DRE part stops before the second 160 group, so its bytes are cut from the end of the
  // expected text.
  const std::string dre = texte(dre_seule).substr(0, dre_seule.size() - g160b.size());
  const auto aucune_partie = zone_essai({{999, {"X"}}});
  const Cas cas[] = {
      {"both parts", kFacture, 0, "SCP:" + fse + "SCP:" + dre, 2},
      {"FSE part only", fse_seule, 0, "SCP:" + fse, 1},
      {"DRE part only", dre_seule, 0, "SCP:" + dre, 1},
      {"a failed FSE part stops the call", kFacture, 0x6001, "SCP:" + fse, 1},
      // Nothing to split: the zone goes whole, once, and the framework's error for it comes back
      // (a format control status here) rather than 0 for nothing done.
      {"no part", aucune_partie, 0xA801, "SCP:" + texte(aucune_partie), 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // With 0x6001 the FSE output is still returned with that status, and the single journal record
    // shows that the DRE part was not sent.
    essai_.definir_statut("KOB_SignerFactureCPS", c.statut_fse);
    const std::size_t avant = essai_.journal().size();
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(Appel_KOB_SignerFactureCPS("PS", "LEC", "1234", '1', c.zone.data(), c.zone.size(),
                                         &sortie, &taille),
              c.statut_fse);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sortie), taille), c.sortie);
    Appel_KOB_LibererZoneMem(sortie);
    const std::string journal = essai_.journal().substr(avant);
    int appels = 0;
    // Moving on by one character after each match keeps find from returning the same record again.
    for (std::size_t p = 0; (p = journal.find("KOB_SignerFactureCPS", p)) != std::string::npos; ++p)
      ++appels;
    EXPECT_EQ(appels, c.appels);
    // The card-holder code reaches no record of the call.
    EXPECT_EQ(journal.find("1234"), std::string::npos);
  }
  // Securing splits at groups 154 and 164.
  essai_.definir_statut("KOB_SignerFactureCPS", 0);
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  EXPECT_EQ(Appel_KOB_SecuriserFacture("PS", "LEC", "1234", '1', "000000042", kFacture.data(),
                                       kFacture.size(), &sortie, &taille),
            0);
  // With 154 and 164 as heads, the leading 150 group falls in neither part. The first part runs
  // from F2 through D1, and the second from D2 to the end, D3 included, as no second 164 follows.
  const auto g154 = zone_essai({{154, {"F2"}}, {160, {"D1"}}});
  const auto g164 = zone_essai({{164, {"D2"}}, {160, {"D3"}}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sortie), taille),
            "SEC:" + texte(g154) + "SEC:" + texte(g164));
  Appel_KOB_LibererZoneMem(sortie);
}

TEST_F(AppelsKOB, card_reads_are_recorded_as_cases_and_patient_rights_corrected) {
  charger();
  // The configuration read records under this number and the two card reads under the next one, so
  // the files expected are Conf007, CPS008 and OBD008. The current case stays 0, which lets the
  // calls reach kobosx.
  parametre("Cas_simu_a_enregistrer", "7");
  parametre("Image_a_enregistrer", "8");
  // An older recording, there to be found again under ".si_" once the new one is written.
  thelvane::test::ecrire_fichier(simulation() + "/Conf007.sim", "ancien");
  const std::string reponses = thelvane::test::dossier_sources() + "/fixtures/routes/kobosx/";
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;

  EXPECT_EQ(Appel_KOB_LireConfig(&sortie, &taille), 0);
  Appel_KOB_LibererZoneMem(sortie);
  EXPECT_EQ(lire_fichier(simulation() + "/Conf007.sim"),
            lire_fichier(reponses + "KOB_LireConfig.zone"));
  EXPECT_EQ(lire_fichier(simulation() + "/Conf007.si_"), "ancien");
  EXPECT_EQ(fs::status(simulation() + "/Conf007.sim").permissions() & fs::perms::others_read,
            fs::perms::none);

  EXPECT_EQ(Appel_KOB_LireCartePS("PS", "L", "1234", &sortie, &taille), 0);
  Appel_KOB_LibererZoneMem(sortie);
  EXPECT_EQ(lire_fichier(simulation() + "/CPS008.sim"),
            lire_fichier(reponses + "KOB_LireCartePS.zone"));

  // Patient rights: recorded unless the invoice type is G or I; corrected in every case.
  for (const char* type : {"S", "g"}) {
    // Removed at each turn, so that the file's presence tells only about the current type. The
    // lowercase "g" must block recording just as "G" does.
    fs::remove(simulation() + "/OBD008.sim");
    WritePrivateProfileString("FSE", "Type", type, Chemin_ProfilPrincipal());
    EXPECT_EQ(Appel_KOB_LireDroitsOrbile("PS", "L", "1234", "20240311", &sortie, &taille), 0);
    Appel_KOB_LibererZoneMem(sortie);
    EXPECT_EQ(fs::exists(simulation() + "/OBD008.sim"), std::string(type) == "S");
  }
  // One correction for each type, so the read that was not recorded was corrected too.
  ASSERT_EQ(g_corrigees.size(), 2u);
  EXPECT_EQ(std::string(g_corrigees[0].begin(), g_corrigees[0].end()),
            lire_fichier(reponses + "KOB_LireDroitsOrbile.zone"));
}

}  // namespace
