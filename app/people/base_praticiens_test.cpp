/*
 * Exercises the practitioner base on a temporary directory, going through real profile files and a
 * small card zone. The fixture's enregistrer writes a source profile and saves it, and the tests
 * then look at file names, keys, index text, table rows and the CSV export. The cases cover the
 * first save, the rebuild with duplicates, listing with and without an index, and command 9177 in
 * its web and native forms. The history table, the profile cache and the installed services are
 * shared by the whole process, so they are reset or put back after use.
 */
#include "base_praticiens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "historique_web_essai_test.h"
#include "index_base.h"
#include "profils.h"
#include "services_praticiens.h"
#include "support_test.h"
#include "table_historique.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;
using Octets = std::vector<uint8_t>;

// A practitioner-card zone: the holder's name (1/6), one situation with its billing number
// and key (2/9, 2/10).
Octets carte(const char* nom, const char* numero, const char* cle) {
  // Vector positions start at 0 and zone fields at 1: g1[5] is field 6, g2[8] and g2[9] are fields
  // 9 and 10.
  std::vector<std::string> g1(8), g2(12);
  g1[5] = nom;
  g2[8] = numero;
  g2[9] = cle;
  return zone_essai({{1, g1}, {2, g2}});
}

class BasePraticiens : public ::testing::Test {
 protected:
  // The application folder and the profile cache are set first, because the main profile's path
  // used further down depends on them. Registering "PS" makes the base directory resolve to base_
  // with no profile lookup.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(base_);
    RepertoireCharge_Definir("PS", base_.c_str());
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "Interface", dossier_.chemin().c_str(),
                              Chemin_ProfilPrincipal());
  }
  // An empty "PS" entry counts as not kept, so the next test does not inherit this temporary
  // directory.
  void TearDown() override {
    TableHistorique_Liberer();
    RepertoireCharge_Definir("PS", "");
    Ini_ReinitialiserPourTests();
  }
  // Praticien.par as the practitioner choice writes it (accented keys), then saved.
  int32_t enregistrer(const char* nom, const char* numero, const char* cle, const char* adeli,
                      const char* specialite = "01", const char* convention = "1") {
    const std::string source = dossier_ / "Praticien.par";
    // The source is written as bytes, \xE9 being the accented e of code page 1252. The literal is
    // split after "sp\xE9" because the 'c' that follows is a hexadecimal digit and would be taken
    // into the escape.
    ecrire_fichier(source, std::string("[PS]\nNom=") + nom + "\nPr\xE9nom=JEAN\nNum\xE9ro=" + numero +
                               "\nCl\xE9=" + cle + "\nADELI=" + adeli +
                               "\nCode_sp\xE9" "cialit\xE9=" + specialite +
                               "\nNum\xE9ro_RP=991234567\nCl\xE9_RP=8\nCode_convention=" +
                               convention + "\n");
    // The file has just been rewritten without passing through the profile functions, so their
    // view of it is refreshed before the save reads it.
    Ini_Revalider(source.c_str());
    const Octets z = carte(nom, numero, cle);
    const int32_t r = EnregistrerPraticienBase(z.data(), z.size(), source.c_str());
    Ini_ViderSiModifie(nullptr);
    return r;
  }
  // The default "absent" tells a key that was never written from one written with an empty value.
  std::string lire(const std::string& fichier, const char* cle) {
    char v[128];
    GetPrivateProfileString("PS", cle, "absent", v, sizeof v, fichier.c_str());
    return v;
  }
  std::string index() const { return base_ + "/PS.ind"; }

  // dossier_ must stay declared before base_: members are initialised in declaration order and
  // base_ is built from it.
  thelvane::test::DossierTemporaire dossier_;
  std::string base_ = dossier_ / "PS";
};

TEST_F(BasePraticiens, a_save_names_the_file_after_the_card_and_copies_the_key_table) {
  ASSERT_EQ(enregistrer("DUPONT", "12345678", "9", "8012345678"), 1);
  const std::string f = base_ + "/PS_DUPONT_123456789.par";
  ASSERT_TRUE(existe(f));
  struct stat s{};
  ASSERT_EQ(::stat(f.c_str(), &s), 0);
  // Checks the whole permission mask, so a bit for group or others would fail the test.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(lire(f, "Prenom"), "JEAN");
  EXPECT_EQ(lire(f, "Numero"), "12345678");
  EXPECT_EQ(lire(f, "Code_specialite"), "01");
  // Speciality other than 99: no replaced-practitioner number.
  EXPECT_EQ(lire(f, "Numero_RP"), "absent");
  EXPECT_EQ(lire(f, "Type_identif_structure"), "absent");
  ASSERT_EQ(enregistrer("REMPLACANT", "22345678", "1", "", "99"), 1);
  // The source holds the same Numero_RP in both saves; only speciality 99 lets it through.
  EXPECT_EQ(lire(base_ + "/PS_REMPLACANT_223456781.par", "Numero_RP"), "991234567");
  // The identifier: number, key, ADELI without its first character, "0" up to 20.
  EXPECT_EQ(IdentifiantPraticienBase(f.c_str()), "12345678901234567800");
  // Without the base directory nothing is written.
  RepertoireCharge_Definir("PS", (dossier_ / "absent").c_str());
  // The save is refused because the base directory is missing, although card and source are the
  // same as in the first save.
  EXPECT_EQ(enregistrer("DUPONT", "12345678", "9", "8012345678"), 0);
}

TEST_F(BasePraticiens, the_rebuild_renames_drops_duplicates_and_later_saves_keep_newer_values) {
  ASSERT_EQ(BasePraticiens_ConstruireIndex(index().c_str()), 1);
  // An empty base still gets an index, with no line in it. The "?" would appear only if the index
  // could not be read.
  EXPECT_EQ(index_base::lire(index().c_str()).value_or("?"), "");
  ASSERT_EQ(enregistrer("DUPONT", "12345678", "9", "8012345678"), 1);
  ASSERT_EQ(enregistrer("DURAND", "22345678", "1", ""), 1);
  // An older copy of DUPONT under another name.
  ecrire_fichier(base_ + "/PS_DUPONT_AUTRE.par",
                 "[PS]\nNom=DUPONT\nNumero=12345678\nCle=9\nADELI=8012345678\n");
  ASSERT_EQ(BasePraticiens_ConstruireIndex(index().c_str()), 1);
  const std::string dupont = base_ + "/PS_12345678901234567800.par";
  EXPECT_TRUE(existe(dupont));
  EXPECT_TRUE(existe(base_ + "/PS_22345678100000000000.par"));
  EXPECT_FALSE(existe(base_ + "/PS_DUPONT_123456789.par"));
  EXPECT_FALSE(existe(base_ + "/PS_DUPONT_AUTRE.par"));
  // DURAND has no ADELI: 22345678 and 1 make 9 characters, followed by eleven "0". His line ends
  // with '_' because the last column is empty.
  EXPECT_EQ(index_base::lire(index().c_str()).value_or("?"),
            "12345678901234567800:DUPONT_123456789_8012345678\n"
            "22345678100000000000:DURAND_223456781_");
  // A save after the rebuild goes into the canonical file: the new convention is kept there
  // and no second file appears.
  ASSERT_EQ(enregistrer("DUPONT", "12345678", "9", "8012345678", "01", "2"), 1);
  EXPECT_EQ(lire(dupont, "Code_convention"), "2");
  EXPECT_FALSE(existe(base_ + "/PS_DUPONT_123456789.par"));
  // A second rebuild must leave the canonical file as it is, with the newer convention.
  ASSERT_EQ(BasePraticiens_ConstruireIndex(index().c_str()), 1);
  EXPECT_EQ(lire(dupont, "Code_convention"), "2");
}

TEST_F(BasePraticiens, history_rows_filters_and_the_listing_without_index) {
  const std::string contenu =
      "12345678901234567800:DUPONT_123456789_8012345678\n"
      "22345678100000000000:DURAND_223456781_\n"
      "32345678100000000000:MARTIN\n";
  const int32_t slot = MemFichier_Creer(index().c_str());
  // The index is made by hand so that it can hold a line with no '_' at all, MARTIN's, whose last
  // two cells must come out empty.
  MemFichier_Ecrire(slot, contenu.data(), static_cast<int64_t>(contenu.size()));
  ASSERT_EQ(MemFichier_EnregistrerBrouille(slot, index().c_str()), 0);
  ASSERT_EQ(BasePraticiens_Lister(index().c_str()), 1);
  const Tableau* t = TableHistorique_Lire();
  ASSERT_EQ(Tableau_Nombre(t), 3);
  const std::vector<std::vector<std::string>> attendu = {
      {"12345678901234567800", "DUPONT", "123456789", "8012345678"},
      {"22345678100000000000", "DURAND", "223456781", ""},
      {"32345678100000000000", "MARTIN", "", ""}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(Tableau_Cellule(t, i, c), attendu[i][c]) << i << c;
  EXPECT_EQ(lire_fichier(dossier_ / "Export_debug.csv"),
            "12345678901234567800;DUPONT;123456789;8012345678\r\n"
            "22345678100000000000;DURAND;223456781;\r\n"
            "32345678100000000000;MARTIN;;\r\n");
  // The empty filter has length 0 and so keeps the three rows; the masks apply to the name column.
  for (auto [filtre, lignes] : {std::pair{"DU*", 2}, std::pair{"", 3}, std::pair{"M*", 1}}) {
    Tableau* table = Tableau_CreerLignes();
    BasePraticiens_FiltrerIndex(table, index().c_str(), filtre, std::strlen(filtre));
    EXPECT_EQ(Tableau_Nombre(table), lignes) << filtre;
    Tableau_Detruire(table);
  }
  // Without an index the rows come from the base files themselves.
  std::remove(index().c_str());
  ecrire_fichier(base_ + "/PS_12345678901234567800.par",
                 "[PS]\nNom=DUPONT\nNumero=12345678\nADELI=8012345678\n");
  ASSERT_EQ(BasePraticiens_Lister(index().c_str()), 1);
  ASSERT_EQ(Tableau_Nombre(TableHistorique_Lire()), 1);
  // The profile written above has no Cle, and a row made from a file shows Numero alone in this
  // column.
  EXPECT_EQ(Tableau_Cellule(TableHistorique_Lire(), 0, 2), "12345678");
}

}  // namespace

namespace {

// Command 9177's window by [Paramètres] VersionDialog: the web page when it is not 0 (the
// default), built afresh by its loader from the list template of the pages directory over the
// listed base; the native window, not yet available, when it is 0.
TEST_F(BasePraticiens, command_9177_shows_the_web_page_or_names_the_native_window) {
  ASSERT_EQ(enregistrer("MARTIN", "22345678", "1", "7512345678"), 1);
  ASSERT_EQ(enregistrer("DUPONT", "12345678", "9", "8012345678"), 1);
  thelvane::test::HistoriqueWebEssai essai(dossier_.chemin());
  // The installed services outlive the test, so the set in place is kept here and put back at the
  // end.
  const ServicesPraticiens praticiens_avant = ServicesPraticiens_EnPlace();
  BasePraticiens_Installer();
  for (const auto& c : thelvane::test::HistoriqueWebEssai::kVersions) {
    SCOPED_TRACE(c.valeur ? c.valeur : "absent");
    // Table and index are cleared for each version, so the checks below can pass only if this very
    // command rebuilt and listed the base.
    TableHistorique_Liberer();
    std::remove(index().c_str());
    const auto vu = essai.lancer(c.valeur, [] { BasePraticiens_Commande(0); });
    // The index is rebuilt and the base listed either way.
    EXPECT_TRUE(existe(index()));
    const Tableau* t = TableHistorique_Lire();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Tableau_Nombre(t), 2);
    essai.verifier(vu, c.web, "Historiques.HistoriquePraticiens_Afficher");
  }
  ServicesPraticiens_Definir(praticiens_avant);
  // A null handler takes command 9177 away again, so later tests do not reach this one.
  Commande_DefinirGestionnaire(9177, nullptr);
}

}  // namespace
