/*
 * Checks the admission of specialities and cards, the folders per practitioner, the merging of
 * parameter files and the seeding of tables. The admission tests build a card in memory, pass
 * their own set of options and compare the refusal and its messages as one string. The other tests
 * write keys and files in the test folder, run a preparation step and look at the files and
 * settings it leaves.
 */
#include "admission_ps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "praticiens_essai_test.h"

namespace {

using essai_praticiens::boites;
using essai_praticiens::carte_ps;
using essai_praticiens::Octets;
using essai_praticiens::signalements;
using essai_praticiens::Situation;
using essai_praticiens::Titulaire;
using thelvane::cp1252::operator""_w1252;

// Turns one admission into text such as "0" or "1 E:title|text", so a case compares the flag, the
// messages and their order at once.
class Admission : public essai_praticiens::PosteEssai {
 protected:
  // The refusal, with the errors ("E:" title|text) and warnings ("A:" title|text) reported.
  std::string verifier(const Octets& z, const std::set<int32_t>& options) {
    // Both records outlive a call, so they are emptied first; otherwise a case would also show the
    // messages of the one before it.
    boites().clear();
    signalements().clear();
    // The set stands in for the build's resource table, so a case does not depend on the options
    // built into the test program.
    const int32_t refus = VerifierAdmissionPS(0, 1, z.data(), z.size(), [&](int32_t o) {
      return options.count(o) != 0;
    });
    std::string r = std::to_string(refus);
    // The recorded box has one more part after its last '|'. It is cut off so that only the title
    // and the text are compared.
    for (const std::string& b : boites()) r += " E:" + b.substr(0, b.rfind('|'));
    for (const std::string& s : signalements()) r += " A:" + s;
    return r;
  }
};

// The options that admission_ps.h gives for the shipped build.
const std::set<int32_t> kLivre{3, 7, 8, 9, 10, 13, 14, 24};

TEST_F(Admission, admits_by_the_speciality_and_the_builds_options) {
  struct Cas {
    const char* specialite;
    std::string numero;  // billing number: third character '0' a centre, '2' a supplier
    std::set<int32_t> options;
    std::string attendu;
  };
  const std::string agrement = "Limitation d'agrément"_w1252.c_str();
  const std::string non_admise = "Spécialité de PS non admise"_w1252.c_str();
  const std::string neurologie = "Spécialité de PS neurologie non admise"_w1252.c_str();
  // Code 32 is tried with 49, 5 and 7 in turn, each enough alone. The 49 case fails if the
  // neuro-psychiatre row takes the code, since that row asks only 5 and 7. An empty speciality is
  // read as 0 and refused by class, while "00" with option 42 passes the class check and is
  // refused for want of option 7.
  const Cas cas[] = {
      {"01", "75112345", kLivre, "0"},
      {"99", "75112345", kLivre, "0 A:Avertissement|PS non paramétré"_w1252.c_str()},
      {"99", "75212345", kLivre, "0 A:Avertissement|Carte de fournisseur non paramétrée"_w1252.c_str()},
      {"99", "75012345", kLivre, "0 A:Avertissement|PS de Centre de Santé non paramétré"_w1252.c_str()},
      {"99", "75012345", {7}, "1 E:" + agrement + "|" +
                                  "Spécialité de PS Centre de Santé non admise"_w1252.c_str()},
      {"99", "75112345", {7, 42}, "0"},
      {"98", "75112345", {}, "0"},
      {"", "75112345", kLivre, "1 E:" + agrement + "|" + non_admise},
      {"00", "75112345", {42}, "1 E:" + agrement + "|" +
                                   "Spécialité de PS prescripteur non admise"_w1252.c_str()},
      {"32", "75112345", {49}, "0"},
      {"32", "75112345", {5}, "0"},
      {"32", "75112345", {7}, "0"},
      {"32", "75112345", {3}, "1 E:" + agrement + "|" + neurologie},
      {"24", "75112345", kLivre, "0"},
      {"24", "75112345", {7}, "1 E:" + agrement + "|" +
                                  "Spécialité de PS infirmier non admise"_w1252.c_str()},
      {"06", "75112345", {4}, "0"},
  };
  for (const Cas& c : cas) {
    Situation s;
    s.specialite = c.specialite;
    s.numero = c.numero;
    EXPECT_EQ(verifier(carte_ps({s}), c.options), c.attendu) << c.specialite << " " << c.numero;
  }
}

TEST_F(Admission, refuses_a_replacement_card_and_a_liberal_cpe_card_in_a_health_centre) {
  Situation remplacant;
  remplacant.specialite = "99";
  // Fills the field that tells a replacement card. With 99 it refuses the card, where the same
  // code without it only gave a warning.
  remplacant.numero_rp = "75154321";
  EXPECT_EQ(verifier(carte_ps({remplacant}), kLivre),
            "1 E:Limitation d'utilisation|Carte de remplaçant non paramétrée"_w1252.c_str());

  // Written only now, because the file's presence is what turns on the CPE check.
  thelvane::test::ecrire_fichier(dossier_ / "CS.par", "[Centre]\r\nNom=X\r\n");
  Titulaire cpe;
  cpe.type_carte = "2";
  Situation liberale, centre;
  centre.numero = "75012345";
  EXPECT_EQ(verifier(carte_ps({liberale}, cpe), kLivre),
            "1 E:Limitation d'utilisation|Carte CPE libérale non admise en Centre de Santé"_w1252.c_str());
  // The same CPE card is admitted once the situation is a health centre's, as the '0' in third
  // place of its number says.
  EXPECT_EQ(verifier(carte_ps({centre}, cpe), kLivre), "0");
}

TEST_F(Admission, a_hash_directory_becomes_the_practitioners_own_folder) {
  // Nine characters, of which the first eight name the folders, hence "75198765" in the expected
  // paths.
  ecrire("PS", "Identifiant", "751987654");
  // A bare '#' gives a folder inside the default "FSE" directory, while "Lots#" below has the
  // identifier joined to its name.
  ecrire(Ini_SectionRepertoires(), "FSE", "#");
  ecrire(Ini_SectionRepertoires(), "Lots", (dossier_ / "Lots#").c_str());
  PreparerRepertoiresPS([](int32_t o) { return o == kOptionDossiersParPraticien; });
  EXPECT_TRUE(thelvane::test::existe(dossier_ / "FSE/75198765")) << RepertoireCharge_Lire("FSE");
  EXPECT_TRUE(thelvane::test::existe(dossier_ / "Lots75198765"));
  EXPECT_EQ(std::string(RepertoireCharge_Lire("FSE")), dossier_ / "FSE/75198765");
  // Without option 8 nothing is made.
  ecrire("PS", "Identifiant", "921234567");
  PreparerRepertoiresPS([](int32_t) { return false; });
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "FSE/92123456"));
}

TEST_F(Admission, merges_the_parameter_files_of_the_practitioners_folder) {
  ecrire("PS", "Identifiant", "751987654");
  ecrire(Ini_SectionRepertoires(), "Paramètres"_w1252.c_str(), (dossier_ / "Params/#").c_str());
  thelvane::test::creer_dossiers(dossier_ / "Params/75198765");
  // The common folder and the practitioner's own each bring a different key, so finding both A and
  // B afterwards shows that both were merged.
  thelvane::test::ecrire_fichier(dossier_ / "Params/Params.par", "[PS]\r\nA=1\r\n");
  // Mixes a key that must arrive, B, with mail, deadline and folder settings and an unknown
  // section that must not. The section names are written as cp1252 bytes, as the profile functions
  // compare them.
  thelvane::test::ecrire_fichier(
      dossier_ / "Params/75198765/Params.par",
      "[FSE]\r\nB=2\r\n[Param\xE8tres]\r\nSMTP_server=127.0.0.2\r\nDelai_messagerie=3600\r\n"
      "[R\xE9pertoires]\r\nFSE=/nulle/part\r\n[Propre]\r\nC=3\r\n");
  thelvane::test::ecrire_fichier(dossier_ / "Params/75198765/ER.par", "[ER]\r\nContrat=O\r\n");
  thelvane::test::ecrire_fichier(dossier_ / "Params/75198765/Internet.par",
                                 "[800012345678]\r\nSMTP_server=127.0.0.2\r\n"
                                 "ESMTP_Login=pair\r\nESMTP_Password=pw\r\nRelance=2\r\n");
  // Kept from before the merge, to show that the received [Répertoires] section left the
  // practice's folder unchanged.
  const std::string fse = lire(Ini_SectionRepertoires(), "FSE");
  PreparerRepertoiresPS([](int32_t o) { return o == kOptionDossiersParPraticien; });
  EXPECT_EQ(lire("PS", "A"), "1");
  EXPECT_EQ(lire("FSE", "B"), "2");
  EXPECT_EQ(lire("ER", "Contrat", dossier_ / "ER.par"), "O");
  EXPECT_EQ(lire("800012345678", "Relance", dossier_ / "Internet.par"), "2");
  // Received settings: where and with which account the mail goes, the deadlines and the
  // folders are the practice's; the main profile takes only the practitioner's, invoice's and
  // display settings.
  EXPECT_EQ(lire(Ini_SectionParametres(), "SMTP_server"), "(none)");
  EXPECT_EQ(lire(Ini_SectionParametres(), "Delai_messagerie"), "(none)");
  EXPECT_EQ(lire("Propre", "C"), "(none)");
  EXPECT_EQ(lire(Ini_SectionRepertoires(), "FSE"), fse);
  EXPECT_EQ(std::string(RepertoireCharge_Lire("FSE")).find("/nulle/part"), std::string::npos);
  for (const char* cle : {"SMTP_server", "ESMTP_Login", "ESMTP_Password"})
    EXPECT_EQ(lire("800012345678", cle, dossier_ / "Internet.par"), "(none)") << cle;
}

TEST_F(Admission, seeds_the_practitioners_amc_tables_once) {
  const std::string tables = dossier_ / "Tables";
  // The only generic table made here, so the other tables have no source and the run must pass
  // over them.
  thelvane::test::ecrire_fichier(tables + "/Convention.tab", "Conventions\r\n#DEBUT\r\n1,A\r\n");
  ecrire("PS", "Identifiant", "751987654");
  // The third character is '1', so the name comes from `Identifiant` and not from ADELI.
  ecrire("PS", "Numéro"_w1252.c_str(), "75198765");
  PreparerTablesAMCPS();
  const std::string propre = tables + "/75198765_Convention.tab";
  std::string sortie;
  // An exit code of 0 from cmp means that the copy matches the generic table byte for byte.
  EXPECT_EQ(thelvane::test::executer_commande(
                "cmp " + thelvane::test::entre_apostrophes(propre) + " " +
                    thelvane::test::entre_apostrophes(tables + "/Convention.tab"),
                &sortie),
            0)
      << sortie;
  EXPECT_FALSE(thelvane::test::existe(tables + "/75198765_Regroup.tab"));
  // Chosen again, the practitioner keeps his own table.
  thelvane::test::ecrire_fichier(propre, "modifiee");
  PreparerTablesAMCPS();
  EXPECT_EQ(thelvane::test::lire_fichier(propre), "modifiee");
  // A health centre names its tables by ADELI ('/' as '.'); a group practice has none.
  ecrire("PS", "Numéro"_w1252.c_str(), "75012345");
  ecrire("PS", "ADELI", "0/1234");
  PreparerTablesAMCPS();
  EXPECT_TRUE(thelvane::test::existe(tables + "/0.1234_Convention.tab"));
  ecrire("PS", "ADELI", "0../x");
  // Set to "N" so that the group practice rule cannot be what stops the copy; the identifier alone
  // does.
  ecrire(Ini_SectionParametres(), "Cabinet_groupe", "N");
  PreparerTablesAMCPS();
  EXPECT_FALSE(thelvane::test::existe(tables + "/0.._x_Convention.tab"));
  // A valid identifier this time, so the missing table can only come from the group practice
  // setting.
  ecrire("PS", "ADELI", "0999");
  ecrire(Ini_SectionParametres(), "Cabinet_groupe", "O");
  PreparerTablesAMCPS();
  EXPECT_FALSE(thelvane::test::existe(tables + "/0999_Convention.tab"));
}

}  // namespace
