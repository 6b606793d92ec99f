/*
 * Runs the anonymisation from scripted dialog answers to the rewritten zones, using a temporary
 * folder for the profile and the table, then checks the prefix test alone. The first test installs
 * a screenless shell, feeds it one reply per case and compares the zones as text. Its folder,
 * table directory and shell are global settings, so they are set before the cases and the shell,
 * dialog, table and profile state is put back afterwards.
 */
#include "anonymisation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

// The key of a registration number as python3 computes it, a reader of our own code's rule.
std::string cle_python(const std::string& nir) {
  // The key is 97 minus the remainder by 97: 2555555075007 leaves 31, so the key is 66. A failed
  // command gives an empty string.
  const std::string commande = "python3 -c 'print(\"%02d\" % (97 - int(\"" + nir + "\") % 97))'";
  FILE* f = ::popen(commande.c_str(), "r");
  char t[16] = {};
  if (f != nullptr) {
    if (std::fgets(t, sizeof t, f) == nullptr) t[0] = '\0';
    ::pclose(f);
  }
  std::string s(t);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(Anonymisation, the_fictitious_number_takes_the_category_the_caisse_and_the_sex) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  RepertoireCharge_Definir("Tables", dossier.chemin().c_str());
  thelvane::test::ecrire_fichier(dossier / "Anonymis.tab",
                                 "Anonymisation\r\nVersion: 1\r\n#DEBUT\r\n30,Detenus\r\n"
                                 "7,Militaires\r\n#FIN\r\n");
  // Two digits on purpose, so the expected numbers show the padding to "075".
  WritePrivateProfileString("PS", "Caisse", "75", Chemin_ProfilPrincipal());
  thelvane::coquille::CoquilleSansEcran coquille;
  coquille.definir_delai_dialogue(std::chrono::milliseconds(2000));
  auto* avant = thelvane::coquille::installer(&coquille);
  struct Cas {
    const char* propre;  // 104/9
    const char* reponse;
    int32_t attendu;
    const char* nir;
  };
  // In order: no number on the card, so the chosen sex counts; a card number starting with 2,
  // which wins over "Masculin"; a label absent from the table; no sex chosen.
  const Cas cas[] = {
      {"", "500=Militaires|501=Féminin", 1, "2555555075007"},
      {"2750569123456", "500=Detenus|501=Masculin", 1, "2555555075030"},
      {"", "500=Inconnue|501=Masculin", 0, nullptr},
      {"", "500=Detenus|501=", 0, nullptr},
  };
  for (const Cas& c : cas) {
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
             std::string("Choix d'une catégorie d'anonymisation|") + c.reponse + "|OK\n"))
      coquille.ajouter_reponse_dialogue(titre, r);
    // Rebuilt for each case, since a successful run rewrites them. The old number sits in 101/8
    // with its key in 101/9, and the beneficiary's own number in 104/9.
    Octets droits = depuis_texte(std::string("101|VIT|1||||||1750569123456|78|01|751|1234\n104|A||B||||||") +
                                 c.propre + "\n");
    Octets carte = depuis_texte("4|01|1750569123456|78|01|751|1234|10\n");
    // Capacity equals used size, leaving no spare room; the new number and key are as long as the
    // old ones, 13 and 2 characters.
    ZoneGroupes zd{droits.data(), droits.size(), droits.size(), 0};
    ZoneGroupes zc{carte.data(), carte.size(), carte.size(), 0};
    const std::string avant_d = vers_texte(zd.donnees, zd.utilise);
    EXPECT_EQ(essai_dialogue::sur_travailleur(coquille, [&] { return AnonymiserBeneficiaire(0, zc, zd); }),
              c.attendu)
        << c.reponse;
    if (c.nir == nullptr) {
      // A refusal must leave the rights zone exactly as it was.
      EXPECT_EQ(vers_texte(zd.donnees, zd.utilise), avant_d);
      continue;
    }
    const std::string cle = cle_python(c.nir);
    // Stops here if python3 gave no key, as the searches below would then look for an empty field.
    ASSERT_EQ(cle.size(), 2u);
    EXPECT_NE(vers_texte(zd.donnees, zd.utilise).find(std::string("|") + c.nir + "|" + cle + "|"),
              std::string::npos)
        << vers_texte(zd.donnees, zd.utilise);
    EXPECT_NE(vers_texte(zc.donnees, zc.utilise).find(std::string("4|01|") + c.nir + "|" + cle + "|"),
              std::string::npos)
        << vers_texte(zc.donnees, zc.utilise);
  }
  thelvane::coquille::installer(avant);
  Dlg_Effacer();
  RepertoireCharge_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

TEST(Anonymisation, only_the_two_fictitious_prefixes_count) {
  struct Cas {
    const char* groupe;
    int32_t attendu;
  };
  // The third prefix differs in its sixth character alone; the last two have an empty field and no
  // field at all, and both must give 0.
  const Cas cas[] = {{"1130||2555555075030", 1}, {"1130||1555555075030", 1},
                     {"1130||2555565075030", 0}, {"1130||", 0}, {"1130", 0}};
  for (const Cas& c : cas) {
    const Octets z = depuis_texte(std::string(c.groupe) + "\n");
    EXPECT_EQ(EstNIRFictif(z.data(), z.size()), c.attendu) << c.groupe;
  }
}

}  // namespace
