#include "organismes_destinataires.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;

namespace {

class OrganismesDestinataires : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::installer_norme_tab(tables(), {"An3_421"});
    RepertoireCharge_Definir("Tables", (tables() + "/").c_str());  // a final "/" is dropped
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir("Tables", "");
  }
  std::string tables() const { return dossier_ / "Tables"; }
  void type_carte(const std::string& type) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(),
                                   "[Fichiers]\r\nType_carte=" + type + "\r\n");
  }
  void table(const std::string& octets) {
    thelvane::test::ecrire_fichier(tables() + "/An3_421.tab", octets);
  }

  thelvane::test::DossierTemporaire dossier_;
};

struct Reponse {
  int32_t resultat;
  std::string caisse, centre, libelle;
  int32_t ligne;
};

Reponse organisme(const std::string& regime, const std::string& caisse, const std::string& centre) {
  char dest[3] = {'?', '?', '?'}, cen[3] = {'?', '?', '?'}, libelle[128] = "?";
  Reponse r;
  r.resultat = ChercherOrganismeDestinataire(
      regime.data(), static_cast<int32_t>(regime.size()), caisse.data(),
      static_cast<int32_t>(caisse.size()), centre.data(), static_cast<int32_t>(centre.size()),
      dest, sizeof dest, cen, sizeof cen, libelle, sizeof libelle);
  r.caisse.assign(dest, sizeof dest);
  r.centre.assign(cen, sizeof cen);
  r.libelle = libelle;
  r.ligne = OrganismeDestinataire_DerniereLigne();
  return r;
}

TEST_F(OrganismesDestinataires, patterns_of_the_norm_table) {
  struct Cas {
    const char *regime, *caisse, *centre;
    int32_t resultat;
    const char *dest, *libelle;
    int32_t ligne;
  };
  const Cas cas[] = {
      {"01", "751", "0751", 1, "751", "CPAM DE PARIS", 1},
      // xx1: any caisse whose third character is 1, not 752.
      {"01", "751", "0999", 1, "751", "CPAM EN 1", 2},
      {"01", "921", "0921", 1, "921", "CPAM EN 1", 2},
      {"01", "752", "0752", 1, "752", "INCONNU", 4},
      // 0yyy centre, yyy destination: the centre less its first character.
      {"02", "123", "0456", 1, "456", "MSA", 3},
      // ',' separates items; xx5 matches 935, not 936.
      {"03", "935", "0001", 1, "935", "RSI EN 5", 5},
      {"03", "936", "0001", 0, "???", "?", 5},
      // Régime compared exactly: "1" is not "01".
      {"1", "751", "0751", 0, "???", "?", 5},
  };
  for (const Cas& c : cas) {
    const Reponse r = organisme(c.regime, c.caisse, c.centre);
    EXPECT_EQ(r.resultat, c.resultat) << c.regime << "/" << c.caisse << "/" << c.centre;
    EXPECT_EQ(r.caisse, c.dest) << c.regime << "/" << c.caisse;
    EXPECT_EQ(r.libelle, c.libelle) << c.regime << "/" << c.caisse;
    EXPECT_EQ(r.ligne, c.ligne) << c.regime << "/" << c.caisse;
  }
}

TEST_F(OrganismesDestinataires, destination_centre_only_for_dre_files) {
  struct Cas {
    const char* type;  // empty: key absent
    const char *regime, *caisse, *centre, *dest_centre;
  };
  for (const Cas& c : {Cas{"", "01", "751", "0751", "000"}, Cas{"FSE/B2", "01", "751", "0751", "000"},
                       Cas{"B2/DRE", "01", "751", "0751", "751"},
                       // A line without item 5 has "000"; a 4-character item gives its first 3.
                       Cas{"B2/DRE", "01", "921", "0921", "000"},
                       Cas{"B2/DRE", "01", "752", "0752", "000"},
                       Cas{"B2/DRE", "02", "123", "0456", "002"}}) {
    if (c.type[0] != '\0') type_carte(c.type);
    else type_carte("");
    EXPECT_EQ(organisme(c.regime, c.caisse, c.centre).centre, c.dest_centre)
        << c.type << " " << c.caisse;
  }
}

TEST_F(OrganismesDestinataires, the_catch_all_line_gives_the_caisse_for_any_centre) {
  // 01, xxx, Néant, a label, xxx, 0000: any caisse and centre; the destination is the caisse.
  table("01+xxx+N\xE9" "ant+Organisme inconnu+xxx+0000\r\n");
  const Reponse r = organisme("01", "999", "1234");
  EXPECT_EQ(r.resultat, 1);
  EXPECT_EQ(r.caisse, "999");
  EXPECT_EQ(r.libelle, "Organisme inconnu");
}

TEST_F(OrganismesDestinataires, line_ends_and_long_lines) {
  const std::string paris = "01+751+0751+PARIS+751+751";
  const std::string autre = "01+xxx+Tous+AUTRE+xxx+000";
  struct Cas {
    std::string octets;
    int32_t resultat;
    const char* libelle;
    int32_t ligne;
  };
  const std::string long_libelle = "01+xxx+Tous+" + std::string(200, 'L') + "+751";
  const Cas cas[] = {
      // CR LF: line by line; the second line answers.
      {paris + "\r\n" + autre + "\r\n", 1, "AUTRE", 2},
      // LF only: one line of the first 127 characters, line feeds left out, whatever the last
      // byte; its items run on ("751" + "01" ...): régime 01, caisse 751 matches line 1's items.
      {paris + "\n" + autre + "\n", 0, "?", 1},
      {paris + "\n" + autre, 0, "?", 1},
      // The last line without CR is read; a lone CR is an empty line.
      {"\r" + autre, 1, "AUTRE", 2},
      // A label past 127 characters is cut with its line.
      {long_libelle + "\r\n", 1, nullptr, 1},
      {"", 0, "?", 0},
  };
  for (const Cas& c : cas) {
    table(c.octets);
    const Reponse r = organisme("01", "999", "0001");
    EXPECT_EQ(r.resultat, c.resultat) << c.octets;
    if (c.libelle != nullptr) EXPECT_EQ(r.libelle, c.libelle) << c.octets;
    else EXPECT_EQ(r.libelle, std::string(115, 'L'));
    EXPECT_EQ(r.ligne, c.ligne) << c.octets;
  }
}

TEST_F(OrganismesDestinataires, lf_only_file_reads_as_its_first_127_characters) {
  // "01+751+0751+PARIS\n..." without CR: one line; the régime and patterns of its start still
  // match, the label is what the line holds up to the next '+'.
  table("01+751+0751+PARIS\n+751+751\n");
  const Reponse r = organisme("01", "751", "0751");
  EXPECT_EQ(r.resultat, 1);
  EXPECT_EQ(r.libelle, "PARIS");
  EXPECT_EQ(r.ligne, 1);
}

TEST_F(OrganismesDestinataires, centre_from_a_destination_caisse) {
  type_carte("B2/DRE");
  struct Cas {
    const char *regime, *caisse;
    int32_t resultat;
    const char *centre, *libelle;
  };
  for (const Cas& c : {Cas{"01", "751", 1, "751", "CPAM DE PARIS"},
                       // "xx1" is not "921" and holds no "xxx": the catch-all answers.
                       Cas{"01", "921", 1, "000", "INCONNU"},
                       Cas{"03", "935", 1, "935", "RSI EN 5"},
                       Cas{"02", "456", 0, "???", "?"}}) {
    char centre[3] = {'?', '?', '?'}, libelle[64] = "?";
    EXPECT_EQ(ChercherCentreDestinataire(c.regime, 2, c.caisse, 3, centre, sizeof centre, libelle,
                                         sizeof libelle),
              c.resultat)
        << c.regime << "/" << c.caisse;
    EXPECT_EQ(std::string(centre, 3), c.centre) << c.caisse;
    EXPECT_STREQ(libelle, c.libelle);
  }
}

TEST_F(OrganismesDestinataires, missing_directory_or_table_finds_nothing) {
  RepertoireCharge_Definir("Tables", (dossier_ / "absent").c_str());
  EXPECT_EQ(organisme("01", "751", "0751").resultat, 0);
  EXPECT_EQ(OrganismeDestinataire_DerniereLigne(), 0);
  RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
  EXPECT_EQ(organisme("01", "751", "0751").resultat, 0);
  // Null outputs are allowed.
  RepertoireCharge_Definir("Tables", tables().c_str());
  EXPECT_EQ(ChercherOrganismeDestinataire("01", 2, "751", 3, "0751", 4, nullptr, 0, nullptr, 0,
                                          nullptr, 0),
            1);
}

}  // namespace
