#include "vidage_blocs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "facture_courante.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

std::string fixture(const std::string& nom) {
  return thelvane::test::dossier_sources() + "/fixtures/relecture/" + nom;
}
std::string donnees(const std::string& nom) {
  const Octets z = thelvane::test::depuis_texte(thelvane::test::lire_fichier(fixture(nom)));
  return std::string(z.begin(), z.end());
}

class VidageBlocs : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", (dossier_ / "FSE").c_str(),
                              Chemin_ProfilPrincipal());
    thelvane::test::creer_dossiers(dossier_ / "FSE");
    IdFactureCourante_Definir("000000042");
  }
  void TearDown() override {
    FactureCourante_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  std::string base() const { return dossier_ / "FSE/File000000042"; }

  thelvane::test::DossierTemporaire dossier_;
};

// Each dump of a file with markers and of an older file without them equals its golden file:
// the heading, then the block's groups as the zone trace writes them, lines ended by CR LF.
TEST_F(VidageBlocs, each_dump_equals_its_golden_file) {
  struct Cas {
    const char* sorte;
    const char* suffixe;
  } sortes[] = {{"obd", ".ob.txt"}, {"kob", ".kob.txt"}, {"zuv", ".zuv.txt"}};
  for (const char* fichier : {"marqueurs", "anciennes"}) {
    thelvane::test::ecrire_fichier(base() + ".kob",
                                   donnees(std::string("donnees_") + fichier + ".txt"));
    for (const Cas& c : sortes) {
      SCOPED_TRACE(std::string(fichier) + " " + c.sorte);
      EXPECT_EQ(FichierDonnees_ExporterBloc(c.sorte), 0);
      const std::string sortie = thelvane::test::lire_fichier(base() + c.suffixe);
      const std::string golden = fixture(std::string("vidage_") + c.sorte + "_" + fichier + ".txt");
      if (std::getenv("THELVANE_REGENERER_GOLDENS") != nullptr)
        thelvane::test::ecrire_fichier(golden, sortie);
      EXPECT_EQ(sortie, thelvane::test::lire_fichier(golden));
      struct stat e {};
      ASSERT_EQ(stat((base() + c.suffixe).c_str(), &e), 0);
      EXPECT_EQ(e.st_mode & 0777, 0600u) << "the dump holds card data in clear";
    }
  }
}

// The blocks by markers and by position: the markers win when both are there; without them
// the card block stops at group 1 (a tariff exchange took place) or at group 1110, the output
// block starts at the invoice's own group 1110, and no group 3700 means no tariff block.
TEST_F(VidageBlocs, blocks_are_found_by_markers_or_by_position) {
  struct Cas {
    const char* texte;
    SorteBloc sorte;
    const char* attendu;
  } cas[] = {
      {"0|«««OB\n101|a\n0|OB»»»\n1110|n\n", SorteBloc::Carte, "101|a\n"},
      {"101|a\n102|b\n103|c\n113|d\n1110|n\n1200|s\n", SorteBloc::Carte, "101|a\n102|b\n103|c\n113|d\n"},
      {"101|a\n3700|x\n1|t\n1110|n\n", SorteBloc::Carte, "101|a\n3700|x\n"},
      {"1110|n\n1200|s\n7000|f\n", SorteBloc::KOB, "1110|n\n1200|s\n"},
      {"3700|x\n3700|y\n1|t\n1|u\n1110|a\n1110|b\n1110|c\n1200|s\n", SorteBloc::KOB, "1110|c\n1200|s\n"},
      {"3700|x\n3700|y\n1|t\n1|u\n1110|a\n1110|b\n1110|c\n", SorteBloc::ZUV, "1|u\n1110|a\n1110|b\n"},
      {"101|a\n1|t\n1110|n\n", SorteBloc::ZUV, ""},
      {"102|a\n1110|n\n", SorteBloc::Carte, ""},
      {"5|z\n0|OB»»»\n0|«««OB\n101|a\n", SorteBloc::Carte, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    const Octets z = thelvane::test::depuis_texte(c.texte);
    const EtendueBloc e = BlocDonnees_Localiser(c.sorte, z.data(), z.size());
    ASSERT_LE(e.debut, e.fin);
    ASSERT_LE(e.fin, z.size());
    EXPECT_EQ(thelvane::test::vers_texte(z.data() + e.debut, e.longueur()),
              thelvane::test::utf8_vers_w1252(c.attendu));
  }
}

// The key search answers the group's offset or the offset behind it, and 0 when no occurrence
// carries the key (a key that is only a prefix of the field does not match).
TEST_F(VidageBlocs, the_key_search_matches_whole_fields_only) {
  const Octets z = thelvane::test::depuis_texte("5|x\n0|AB\n0|ABC\n7|y\n");
  EXPECT_EQ(ChercherGroupeParCle(z.data(), z.size(), 0, "ABC", 3, 0), 11u);
  EXPECT_EQ(ChercherGroupeParCle(z.data(), z.size(), 0, "ABC", 3, 1), 18u);
  EXPECT_EQ(ChercherGroupeParCle(z.data(), z.size(), 0, "A", 1, 0), 0u);
  EXPECT_EQ(ChercherGroupeParCle(z.data(), z.size(), 9, "AB", 2, 0), 0u);
  EXPECT_EQ(ChercherGroupeParCle(nullptr, 10, 0, "AB", 2, 0), 0u);
}

// Commands 140 to 142 of the dispatcher write the dumps of their kind.
TEST_F(VidageBlocs, the_commands_write_the_dump_of_their_kind) {
  thelvane::test::ecrire_fichier(base() + ".kob", donnees("donnees_marqueurs.txt"));
  VidageBlocs_Installer();
  const std::pair<int32_t, const char*> commandes[] = {{140, ".ob.txt"}, {141, ".kob.txt"}, {142, ".zuv.txt"}};
  for (auto [code, suffixe] : commandes) {
    ASSERT_NE(Commande_Gestionnaire(code), nullptr);
    Commande_Gestionnaire(code)(0, code);
    EXPECT_TRUE(FichierExiste((base() + suffixe).c_str())) << code;
  }
  Commande_ReinitialiserPourTests();
}

// Without the data file, the folder or a current invoice nothing is written.
TEST_F(VidageBlocs, nothing_is_written_without_file_folder_or_invoice) {
  EXPECT_EQ(FichierDonnees_ExporterBloc("kob"), 0);
  EXPECT_FALSE(FichierExiste((base() + ".kob.txt").c_str()));
  thelvane::test::ecrire_fichier(base() + ".kob", donnees("donnees_marqueurs.txt"));
  FactureCourante_ReinitialiserPourTests();
  EXPECT_EQ(FichierDonnees_ExporterBloc("kob"), 0);
  EXPECT_EQ(FichierDonnees_ExporterBloc("abc"), 0);
  EXPECT_FALSE(FichierExiste((base() + ".kob.txt").c_str()));
}

// A line longer than 4 095 characters is saved as an empty line.
TEST_F(VidageBlocs, an_overlong_line_is_saved_empty) {
  constexpr int64_t kFenetre = 4242;
  Fen_Ouvrir(kFenetre);
  Fen_AjouterChaine(kFenetre, "un\n");
  Fen_AjouterChaine(kFenetre, (std::string(5000, 'x') + "\ntrois").c_str());
  const std::string chemin = dossier_ / "texte.txt";
  EXPECT_EQ(Fen_EnregistrerTexte(kFenetre, chemin.c_str()), 0);
  Fen_Fermer(kFenetre);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin), "un\r\n\r\ntrois\r\n");
  EXPECT_EQ(Fen_EnregistrerTexte(kFenetre, (dossier_ / "absent/x.txt").c_str()), 1);
}

}  // namespace
