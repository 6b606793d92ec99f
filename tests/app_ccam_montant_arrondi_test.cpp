// End to end: an amount typed in the CCAM override dialog (137) is kept on two decimals rounded
// half away from zero on the decimal the user typed; read back from the profile with the
// profile reader nobody here wrote (python configparser).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using thelvane::test::contenu_ou_vide;

TEST(ApplicationCcamMontant, typed_amounts_are_kept_rounded_half_away_from_zero) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n");
  // "2,345" and "0,125" lie just below their decimal as doubles; "7,5" and "1,994" are plain.
  const struct {
    const char* code;
    const char* saisi;
    const char* attendu;
  } kCas[] = {{"AAAA001", "2,345", "2.35"}, {"AAAA002", "0,125", "0.13"},
              {"AAAA003", "7,5", "7.50"},   {"AAAA004", "1,994", "1.99"}};
  std::string dialogues;
  for (const auto& c : kCas)
    dialogues += std::string("Modification d'acte CCAM|500=") + c.code +
                 "|501=PU|OK\nParamétrer un montant|800=" + c.saisi + "|OK\n";
  setenv("THELVANE_DIALOGUES", dialogues.c_str(), 1);
  setenv("THELVANE_DELAI_DIALOGUE", "2", 1);
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  unsetenv("THELVANE_DIALOGUES");
  unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  for (std::size_t i = 0; i < std::size(kCas); ++i) {
    ASSERT_EQ(write(d.entree, "137\n", 4), 4);
    std::string attendu = "[Dialogue] Param\xE9trer un montant => bouton=1&800=";
    attendu += kCas[i].saisi;
    ASSERT_TRUE(thelvane::test::attendre_texte(sortie, attendu)) << contenu_ou_vide(sortie);
  }
  ASSERT_EQ(write(d.entree, "quitter\n", 8), 8);
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  std::string lu;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import configparser,sys\n"
                "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
                "c.read_string(open(sys.argv[1],\"rb\").read().decode(\"cp1252\"))\n"
                "print(\" \".join(k+\"=\"+v for k,v in c[\"PU\"].items()))' " +
                    thelvane::test::entre_apostrophes(dossier.chemin("ThelvaneOSX.ini")),
                &lu),
            0)
      << lu;
  for (const auto& c : kCas)
    EXPECT_NE(lu.find(std::string(c.code) + "=" + c.attendu), std::string::npos)
        << c.saisi << " -> " << lu;
}

}  // namespace
