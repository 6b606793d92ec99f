/*
 * Runs the preparation of the terminal's load zone against a temporary application folder and a
 * shell without a screen, whose dialogs take replies queued beforehand by title. A test writes an
 * image under MAJ, queues the file name and sometimes a version, runs the call on a worker thread,
 * then reads the fields back out of the returned zone. Error boxes are caught through the bridge
 * services, so refusals are checked by their exact title and text. Replies must be queued before
 * the call; a dialog left without one is expected to count as cancelled.
 */
#include "logiciel_tla.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_groupes.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;

// Error boxes in the order shown, each as "title|text". A test that checks them clears the list
// just before the part it looks at.
std::vector<std::string> g_boites;

// Replies are matched by dialog title, so both titles are converted to code page 1252 exactly as
// the code under test converts them.
const std::string kTitreFichier = "Sélectionnez le logiciel TLA"_w1252.c_str();
const std::string kTitreVersion = "Numéro de version lecteur à spécifier"_w1252.c_str();

class LogicielTLA : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    ChargementFrameworks_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(dossier_ / "MAJ");
    // The name the preparation is expected to copy into its 64-byte resource buffer, checked later
    // through ressource_.
    WritePrivateProfileString("KORUM-Orbile", "NomRessourceLecteur", "LecteurVitale",
                              Chemin_ProfilPrincipal());
    Dlg_Effacer();
    g_boites.clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      g_boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    // The previous services and shell are kept so that TearDown can put them back; both are global
    // to the test program.
    avant_pont_ = Pont_DefinirServices(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(avant_pont_);
    // preparer sets the simulation case to 4, which is global and would otherwise reach the next
    // test.
    DefinirCasSimulation(0);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  void choisir(const char* nom) {
    // 500 is the control number that the file dialog gives its one text field.
    coquille_.ajouter_reponse_dialogue(kTitreFichier, confirmer({{500, nom}}));
  }
  // Runs the preparation on a worker thread, as the command does.
  int32_t preparer(std::string& zone) {
    char ressource[64] = {};
    uint8_t* z = nullptr;
    uint64_t n = 0;
    const int32_t r = sur_travailleur(coquille_, [&] {
      return PreparerChargementAppliTLA(4, 0, ressource, &z, &n);
    });
    ressource_ = ressource;
    // The bytes are copied before the zone is released. A refusal leaves z null and n at 0, which
    // makes zone empty.
    zone.assign(reinterpret_cast<const char*>(z), n);
    if (z != nullptr) Appel_KOB_LibererZoneMem(z);
    return r;
  }
  // Content of field n in the first group 51. A missing field gives "<absent>", so it can't be
  // mistaken for a field that is present but empty.
  static std::string champ(const std::string& zone, int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    const auto* z = reinterpret_cast<const uint8_t*>(zone.data());
    if (KOB_Find_field(kGroupeLogicielTLA, 1, n, z, zone.size(), &d, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
  std::string ressource_;
};

TEST(VersionLogiciel, is_read_before_the_last_dot_of_the_file_name) {
  struct Cas {
    const char* nom;
    bool lue;
    const char* version;
  };
  // In "TLAV1.2.img" the last dot is at index 7, so the version is characters 3 to 6, "V1.2": the
  // digits are not checked here but by the caller. "TLA.img" has three characters before its dot,
  // one too few, and leaves "0000".
  for (const Cas& c : {Cas{"TLA0112.img", true, "0112"}, Cas{"a.b.TLA0140.bin", true, "0140"},
                       Cas{"TLA0200", true, "0200"}, Cas{"TLA.img", false, "0000"},
                       Cas{"TLAV1.2.img", true, "V1.2"}, Cas{"", false, "0000"}}) {
    char v[5] = {};
    EXPECT_EQ(VersionLogicielTLA(c.nom, v), c.lue) << c.nom;
    EXPECT_STREQ(v, c.version) << c.nom;
  }
}

// The application zone for files whose coded lengths take 1, 2, 3 and 4 bytes: every byte of
// the file is in field 3 and the zone ends exactly where its reservation did.
TEST_F(LogicielTLA, the_application_zone_holds_the_whole_file_in_group_51) {
  // With size 0 the read loop never runs, yet field 3 must still be present and empty. 70000 bytes
  // take at least 547 reads of up to 128 bytes, so field 3 grows many times and its coded length
  // widens on the way.
  for (const std::size_t taille : {std::size_t{0}, std::size_t{100}, std::size_t{200},
                                   std::size_t{300}, std::size_t{70000}}) {
    SCOPED_TRACE(taille);
    std::string contenu(taille, '\0');
    // The pattern repeats every 256 bytes, twice the read size, so two neighbouring chunks differ
    // and a lost or swapped one shows.
    for (std::size_t i = 0; i < taille; ++i) contenu[i] = static_cast<char>(i * 7);
    ecrire_fichier(dossier_ / "MAJ/TLA0112.img", contenu);
    choisir("TLA0112.img");
    std::string zone;
    ASSERT_EQ(preparer(zone), 0);
    EXPECT_EQ(ressource_, "LecteurVitale");
    EXPECT_EQ(LireCasSimulation(), 4);
    EXPECT_EQ(champ(zone, 1), std::string("\x01\xFF\xFF"));
    EXPECT_EQ(champ(zone, 2), "0112");
    EXPECT_EQ(champ(zone, 3), contenu);
    // Nothing after the group.
    const auto* z = reinterpret_cast<const uint8_t*>(zone.data());
    EXPECT_EQ(KOB_End_of_zone(z, zone.size()), zone.size());
    // Looks for a second group 51; the zone's own size is the answer expected when there is none.
    EXPECT_EQ(KOB_Find_struct(kGroupeLogicielTLA, 2, z, zone.size()), zone.size());
  }
  const auto boites = coquille_.dialogues();
  ASSERT_FALSE(boites.empty());
  EXPECT_EQ(boites.back().titre, "Fonction Korum");
  EXPECT_EQ(boites.back().texte,
            "Lecture fichier " + (dossier_ / "MAJ/TLA0112.img") + " (taille = 70000 octets)");
}

TEST_F(LogicielTLA, a_name_without_a_version_asks_for_it) {
  ecrire_fichier(dossier_ / "MAJ/TLA.img", "IMAGE");
  choisir("TLA.img");
  // Four digits give a ceiling of 10000, and the check refuses any value that reaches it, so the
  // dialog comes back and takes the next reply. 112 is then written on four digits as "0112".
  coquille_.ajouter_reponse_dialogue(kTitreVersion, confirmer({{700, "10000"}}));  // 5 digits
  coquille_.ajouter_reponse_dialogue(kTitreVersion, confirmer({{700, "112"}}));
  std::string zone;
  ASSERT_EQ(preparer(zone), 0);
  EXPECT_EQ(champ(zone, 2), "0112");
  EXPECT_EQ(champ(zone, 3), "IMAGE");
  // The file dialog once and the version dialog twice, the first time with the refused number.
  EXPECT_EQ(coquille_.dialogues_montres().size(), 3u);

  // Cancelled: refused with its error.
  choisir("TLA.img");
  g_boites.clear();
  // No version reply is left in the queue, so the version dialog ends without validation and the
  // load stops before the file is opened.
  ASSERT_EQ(preparer(zone), 1);
  EXPECT_TRUE(zone.empty());
  EXPECT_EQ(g_boites, (std::vector<std::string>{
                          "Identification de la version|Erreur de chargement TLA"}));
}

TEST_F(LogicielTLA, a_missing_or_unreadable_file_and_no_choice_load_nothing) {
  // A missing file, and a folder in its place: the load's error, no zone.
  std::filesystem::create_directories(dossier_ / "MAJ/TLA0150.img");
  // Both names carry four digits, so no version dialog comes up. The folder can be opened for
  // reading like a file; the regular-file test is what refuses it.
  for (const char* nom : {"TLA0140.img", "TLA0150.img"}) {
    SCOPED_TRACE(nom);
    g_boites.clear();
    choisir(nom);
    std::string zone;
    EXPECT_EQ(preparer(zone), 1);
    EXPECT_TRUE(zone.empty());
    EXPECT_EQ(g_boites, (std::vector<std::string>{"Lecture fichier|Erreur de chargement TLA"}));
  }
  std::string zone;
  // A name leading out of the updates directory, and a cancelled choice, are refused with the
  // load's error.
  ecrire_fichier(dossier_ / "TLA0140.img", "AILLEURS");
  // The file does exist one level up, so the refusal can come only from the name check and not
  // from a failed read.
  choisir("../TLA0140.img");
  g_boites.clear();
  EXPECT_EQ(preparer(zone), 1);
  // The first call used up the queued name; this one finds no reply and follows the cancelled
  // path.
  EXPECT_EQ(preparer(zone), 1);
  EXPECT_TRUE(zone.empty());
  EXPECT_EQ(g_boites, (std::vector<std::string>{
                          "Nom du logiciel incorrect|Erreur de chargement TLA",
                          "Sélection du logiciel abandonnée|Erreur de chargement TLA"_w1252.c_str()}));
}

TEST_F(LogicielTLA, a_forced_version_replaces_field_2) {
  std::vector<uint8_t> z(64);
  // Each zone call returns the bytes it added, so n stays the used length that the next call
  // needs.
  uint64_t n = KOB_Init_struct(kGroupeLogicielTLA, 3, z.data(), z.size());
  n += KOB_Replace_field(kGroupeLogicielTLA, 1, 2, z.data(), z.size(), n, "0112", 4);
  n += KOB_Replace_field(kGroupeLogicielTLA, 1, 3, z.data(), z.size(), n, "IMG", 3);
  coquille_.ajouter_reponse_dialogue(kTitreVersion, confirmer({{700, "140"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [&] { return DemanderVersionLecteur(0, z.data(), n); }), 1);
  EXPECT_EQ(champ(std::string(z.begin(), z.begin() + static_cast<long>(n)), 2), "0140");
  // Without a reply the dialog is cancelled: the result is 0 and field 2 keeps the "0140" of the
  // first call.
  EXPECT_EQ(sur_travailleur(coquille_, [&] { return DemanderVersionLecteur(0, z.data(), n); }), 0);
  EXPECT_EQ(champ(std::string(z.begin(), z.begin() + static_cast<long>(n)), 2), "0140");
}

}  // namespace
