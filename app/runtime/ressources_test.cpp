/*
 * Checks the resource table, the run modes, the date gate, the drawing flag and the record stamp.
 * Mode and date cases write a fresh main profile in a temporary folder, then call the function
 * under test, which reads it back. The substituted software identifier is process-wide, so the
 * fixture restores the built-in one after each test.
 */
#include "ressources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;

namespace {

class Ressources : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    Ressource_DefinirIdentifiantPourTests(nullptr);
  }
  // Replaces the whole profile, so a key left out of the text falls back to its default. The
  // profile state is reset each time because successive cases of a loop reuse the same path.
  void profil(const std::string& texte) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), texte);
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(Ressources, reading_a_text_needs_room_for_its_terminator) {
  struct Cas {
    int32_t identifiant;
    std::size_t taille;
    std::string texte;
  };
  // Sizes 14 and 13 for the same text lie on either side of the limit: 13 characters fit only with
  // a fourteenth byte. Identifiers 42, 64 and 300 are not in the table and read as empty.
  const Cas cas[] = {
      {721, 14, "Lucida Grande"}, {721, 13, ""}, {3, 2, "O"}, {42, 16, ""}, {64, 16, ""},
      {130, 32, "Zone_Sélecteur"_w1252.c_str()}, {502, 8, "-60"}, {300, 8, ""}, {724, 8, "13"},
      {1, 13, "THELVANEOSX1"},
  };
  for (const Cas& c : cas) {
    // Starts non-empty, so the cases expecting "" prove that the buffer is cleared even when
    // nothing is copied.
    char tampon[64] = "garbage";
    EXPECT_EQ(Ressource_Lire(c.identifiant, tampon, c.taille), static_cast<int32_t>(c.texte.size()))
        << c.identifiant << " " << c.taille;
    EXPECT_EQ(tampon, c.texte) << c.identifiant;
  }
  for (int32_t option : {3, 7, 8, 9, 10, 13, 14, 24}) EXPECT_EQ(Ressource_Existe(option), 1);
  for (int32_t absent : {11, 25, 26, 42, 43, 44, 48, 49, 50, 52, 53, 54, 64})
    EXPECT_EQ(Ressource_Existe(absent), 0) << absent;
  EXPECT_EQ(Ressource_Chercher(0), nullptr);
}

TEST_F(Ressources, test_and_debug_test_modes) {
  struct Cas {
    const char* identifiant;
    const char* debug;  // null: key absent
    int test;
    int debug_test;
  };
  // The last identifier differs from "TEST" only in its fourth character, which is enough to turn
  // both modes off although Debug is "O".
  for (const Cas c : {Cas{nullptr, "O", 0, 0}, Cas{"TEST00000001", nullptr, 1, 0},
                      Cas{"TEST00000001", "o", 1, 1}, Cas{"TEST00000001", "Oui", 1, 1},
                      Cas{"TEST00000001", "N", 1, 0}, Cas{"TES000000001", "O", 0, 0}}) {
    Ressource_DefinirIdentifiantPourTests(c.identifiant);
    profil(c.debug ? std::string("[Terminal]\r\nDebug=") + c.debug + "\r\n" : "");
    EXPECT_EQ(ModeTest(), c.test) << (c.identifiant ? c.identifiant : "built-in");
    EXPECT_EQ(ModeDebugTest(), c.debug_test) << (c.debug ? c.debug : "absent");
  }
}

TEST_F(Ressources, dre_files_are_told_by_the_fourth_character_of_the_card_type) {
  struct Cas {
    const char* type;  // null: key absent
    int dre;
  };
  // "FSE/DRE" contains a D, but at the fifth position, and "FSE" has no fourth character; both
  // give 0.
  for (const Cas c : {Cas{nullptr, 0}, Cas{"DRE/B2", 0}, Cas{"FSE/DRE", 0}, Cas{"B2/DRE", 1},
                      Cas{"b2/dre", 1}, Cas{"FSE", 0}}) {
    profil(c.type ? std::string("[Fichiers]\r\nType_carte=") + c.type + "\r\n" : "");
    EXPECT_EQ(TypeFichiersDRE(), c.dre) << (c.type ? c.type : "absent");
  }
}

TEST_F(Ressources, the_july_2016_gate_follows_the_working_date) {
  struct Cas {
    std::string profil;
    int ouvert;
  };
  // The section name is written in Windows-1252 like the profile itself, where the accented letter
  // is one byte instead of two.
  const std::string parametres = std::string("[") + "Paramètres"_w1252.c_str() + "]\r\n";
  // Two-digit years change century between 49 and 50: 31/12/49 is read as 2049 and passes,
  // 01/01/50 falls before the limit.
  const Cas cas[] = {
      {parametres + "Date_du_jour=30/06/16\r\n", 0},
      {parametres + "Date_du_jour=01/07/16\r\n", 1},
      {parametres + "Date_du_jour=31/12/49\r\n", 1},
      {parametres + "Date_du_jour=01/01/50\r\n", 0},  // 1950
      {"", 1},                                         // today
  };
  for (const Cas& c : cas) {
    profil(c.profil);
    EXPECT_EQ(DateDuJourApresJuillet2016(), c.ouvert) << c.profil;
  }
  Ressource_DefinirIdentifiantPourTests("TEST00000001");
  // The same date was refused in the first case; it passes here because debug-test mode answers
  // before the date is read.
  profil(parametres + "Date_du_jour=30/06/16\r\n[Terminal]\r\nDebug=O\r\n");
  EXPECT_EQ(DateDuJourApresJuillet2016(), 1);
}

TEST_F(Ressources, drawing_target_flag) {
  EXPECT_EQ(Dessin_ModePdf(1), 1);
  EXPECT_EQ(Dessin_LireModePdf(), 1);
  EXPECT_EQ(Dessin_ModePdf(0), 0);
  EXPECT_EQ(Dessin_LireModePdf(), 0);
}

TEST_F(Ressources, a_record_stamp_puts_the_day_before_the_month) {
  // Fixes both clock and time zone, so the local time in the stamp is the same on every machine.
  thelvane::test::HeureFixeUtc heure(0);
  struct Cas {
    int64_t secondes;
    const char* tampon;
  };
  // 11 March 2024 gives 2024, then 11, then 03. The 1999 cases cover the years stamped as 19xx, at
  // both ends of the year.
  for (const Cas c : {Cas{1710165845, "20241103140405"},   // 2024-03-11 14:04:05
                      Cas{915148800, "19990101000000"},    // 1999-01-01
                      Cas{946684799, "19993112235959"}}) {  // 1999-12-31 23:59:59
    heure.definir(c.secondes);
    char sortie[15];
    Horodatage_Enregistrement(sortie);
    EXPECT_STREQ(sortie, c.tampon);
  }
}

}  // namespace
