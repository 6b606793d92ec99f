#include "droits_manuels.h"

#include <gtest/gtest.h>

#include <string>

#include "zone_essai_test.h"

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

// Two beneficiaries; the first with two coverage periods, the second edited nowhere.
const std::string kZone =
    "104|A||B|||||||||19750601|1|0|1|20260101|20261231|\n"
    "106|20260101|20260630|0|0103\n"
    "106|20260701|20261231|2|0101\n"
    "104|C||D|||||||||19800101|1|0||||\n"
    "106|20260101|20261231|0|0000\n";

struct Zone {
  Octets octets;
  uint64_t utilise;
  explicit Zone(const std::string& texte, uint64_t marge = 128) : octets(depuis_texte(texte)) {
    utilise = octets.size();
    octets.resize(utilise + marge);
  }
  std::string texte() const { return vers_texte(octets.data(), utilise); }
};

TEST(DroitsManuels, each_edit_writes_its_fields_and_its_marker_in_the_beneficiarys_block) {
  struct Cas {
    const char* nom;
    int32_t (*edition)(Zone&);
    int32_t attendu;
    const char* avant;  // text replaced in the zone
    const char* apres;
  };
  const Cas cas[] = {
      {"ald forced", [](Zone& z) { return Beneficiaire_ForcerALD(1, z.octets.data(), z.octets.size(), &z.utilise); },
       1, "106|20260101|20260630|0|0103\n106|20260701|20261231|2|0101\n",
       "106|20260101|20260630|1|0103\n106|20260701|20261231|2|0101\n113|A||\n"},
      {"service", [](Zone& z) { return Beneficiaire_DefinirServiceAMO(1, 13, "01/01/26", "15/06/2026", z.octets.data(), z.octets.size(), &z.utilise); },
       1, "|1|20260101|20261231|\n", "|13|202601010000|202606150000|\n"},
      {"maternity closed", [](Zone& z) { return Beneficiaire_FermerSituationMaternite(1, "15/05/26", z.octets.data(), z.octets.size(), &z.utilise); },
       1, "106|20260101|20260630|0|0103\n106|20260701|",
       "106|20260101|202605150000|0|0103\n106|20260516|"},
      {"maternity lengthened", [](Zone& z) { return Beneficiaire_FermerSituationMaternite(1, "15/08/26", z.octets.data(), z.octets.size(), &z.utilise); },
       0, "", ""},
  };
  for (const Cas& c : cas) {
    Zone z(kZone);
    EXPECT_EQ(c.edition(z), c.attendu) << c.nom;
    std::string attendu = kZone;
    if (c.avant[0] != '\0') attendu.replace(attendu.find(c.avant), std::string(c.avant).size(), c.apres);
    const std::string t = z.texte();
    if (std::string(c.nom) == "service") {
      // The marker closes the first block.
      attendu.insert(attendu.find("104|C"), "113|||S\n");
    }
    if (std::string(c.nom) == "maternity closed")
      attendu.insert(attendu.find("104|C"), "113||M|\n");
    EXPECT_EQ(t, attendu) << c.nom;
  }
}

TEST(DroitsManuels, an_edit_without_room_changes_nothing_and_an_existing_marker_stays) {
  Zone pleine(kZone, 0);
  const std::string avant = pleine.texte();
  EXPECT_EQ(Beneficiaire_ForcerALD(1, pleine.octets.data(), pleine.octets.size(), &pleine.utilise), 0);
  EXPECT_EQ(Beneficiaire_DefinirServiceAMO(1, 13, "", "", pleine.octets.data(), pleine.octets.size(), &pleine.utilise), 0);
  EXPECT_EQ(pleine.texte(), avant);
  // A block already marked "S" gets its codes forced but no "A".
  Zone z(kZone);
  ASSERT_EQ(Beneficiaire_DefinirServiceAMO(1, 13, "", "", z.octets.data(), z.octets.size(), &z.utilise), 1);
  ASSERT_EQ(Beneficiaire_ForcerALD(1, z.octets.data(), z.octets.size(), &z.utilise), 1);
  EXPECT_NE(z.texte().find("106|20260101|20260630|1|0103\n106|20260701|20261231|2|0101\n113|||S\n"),
            std::string::npos)
      << z.texte();
}

}  // namespace

#include <chrono>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "tables_tab.h"

namespace {

using thelvane::cp1252::operator""_w1252;

TEST(DroitsManuels, the_service_dialog_takes_the_chosen_label_and_ends_the_code_at_the_working_date) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  RepertoireCharge_Definir("Tables", dossier.chemin().c_str());
  thelvane::test::ecrire_fichier(dossier / "Codserv.tab",
                                 "Codes service\r\nVersion: 1\r\n#DEBUT\r\n01,Code un\r\n"
                                 "13,ACS B\r\n#FIN\r\n");
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26",
                            Chemin_ProfilPrincipal());
  thelvane::coquille::CoquilleSansEcran coquille;
  coquille.definir_delai_dialogue(std::chrono::milliseconds(2000));
  auto* avant = thelvane::coquille::installer(&coquille);
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           "Données pour service AMO|500=ACS B|Annuler\nDonnées pour service AMO|500=ACS B|OK\n"))
    coquille.ajouter_reponse_dialogue(titre, r);
  Zone z(kZone);
  const std::string avant_texte = z.texte();
  auto dialogue = [&] {
    return essai_dialogue::sur_travailleur(coquille, [&] {
      return ServiceAMO_Dialogue(0, z.octets.data(), z.octets.size(), &z.utilise);
    });
  };
  EXPECT_EQ(dialogue(), 1);
  EXPECT_EQ(z.texte(), avant_texte);
  EXPECT_EQ(dialogue(), 1);
  EXPECT_NE(z.texte().find("|13|20260101|202606150000|\n"), std::string::npos) << z.texte();
  EXPECT_NE(z.texte().find("113|||S\n104|C"), std::string::npos) << z.texte();
  thelvane::coquille::installer(avant);
  Dlg_Effacer();
  RepertoireCharge_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
