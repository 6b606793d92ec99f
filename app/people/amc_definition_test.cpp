/*
 * Runs DefinirSupportAMC the way a host does, without a dialog: each case writes AMC.par, defines
 * over a small rights zone and looks at three results, the return code, the zone as text and the
 * host's error file. The fixture points the profile's interface folder at its own directory and
 * clears the globals that the definition reads (Mode_KOB, szParam_KOB, ErreurRetenue), so no case
 * depends on the one before. The expected zones spell out whole groups, so a change in field count
 * or group order shows up as well as a wrong value.
 */
#include "amc_definition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "beneficiaires.h"
#include "commande.h"
#include "dialogue_patient_essai_test.h"
#include "erreurs_kob.h"
#include "heure_fixe_test.h"
#include "zone_essai_test.h"

namespace thelvane::test {
// Gives an empty text when the file is absent, since a definition that reported no error may leave
// no error file to read.
inline std::string contenu_fichier_ou_vide(const std::string& chemin) {
  return std::filesystem::exists(chemin) ? lire_fichier(chemin) : std::string();
}
}  // namespace thelvane::test

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

// One beneficiary of régime 01, fund 751, centre 0751, without a complementary insurer.
const std::string kBeneficiaire = "104|NOM||PRENOM|||||||01|751|0751|19750601|0|||\n";

class DefinitionAMC : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    // The base set-up comes first because the interface folder is created under its dossier_ and
    // registered in the main profile.
    EssaiDialoguePatient::SetUp();
    interface_ = dossier_.chemin() + "/Interf";
    std::filesystem::create_directories(interface_);
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", interface_.c_str(),
                              Chemin_ProfilPrincipal());
    ErreurRetenue = ErreurRetenueKOB{};
  }
  // The globals are cleared before the base tears down, so a later test does not start in host
  // mode with the hidden parameter.
  void TearDown() override {
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    ErreurRetenue = ErreurRetenueKOB{};
    EssaiDialoguePatient::TearDown();
  }
  // Rows go between #DEBUT and #FIN, and each row passed in must bring its own CRLF, otherwise
  // #FIN would join the last one.
  void table(const char* nom, const std::string& lignes) {
    thelvane::test::ecrire_fichier(dossier_.chemin() + "/" + nom + ".tab",
                                   std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }
  std::string amc() const { return interface_ + "/AMC.par"; }

  struct Resultat {
    int32_t code;
    // The zone's text covers the used length only; the spare bytes behind it are not compared.
    std::string zone;
    std::string erreur;
  };
  // A host's flux AMC.par ([AMC] keys), defined hidden over the zone with `marge` bytes to
  // spare.
  Resultat definir(const std::string& cles, const std::string& zone, uint64_t marge = 256) {
    // A profile call with all arguments null flushes the profile cache. AMC.par is then rewritten
    // directly on disk, so keys cached from an earlier case must not be served in its place.
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    thelvane::test::ecrire_fichier(amc(), "[AMC]\r\n" + cles);
    Mode_KOB = kModeCommandeHote | kModeFluxAMC;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "H");
    ErreurRetenue = ErreurRetenueKOB{};
    Octets z = depuis_texte(zone);
    uint64_t utilise = z.size();
    // The used length is taken before the zone is enlarged, which makes the capacity exactly the
    // used length plus `marge`.
    z.resize(utilise + marge);
    const int32_t r = DefinirSupportAMC(0, z.data(), z.size(), &utilise);
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    // The errors reported go to the host's error file of the interface folder.
    const std::string erreurs = thelvane::test::contenu_fichier_ou_vide(interface_ + "/Erreurs.par");
    // Removed after reading, so that within one test a later case cannot find the message of an
    // earlier one.
    std::filesystem::remove(interface_ + "/Erreurs.par");
    return {r, vers_texte(z.data(), utilise), erreurs};
  }

  std::string interface_;
};

// The type SP has two characters, so 109.2 starts with "1" and reads "1" + "SP" + "CRIT". The
// dates 01/01/2026 and 31/12/2026 become 202601010000 and 202612310000, and PEC goes to 114.1.
TEST_F(DefinitionAMC, a_separate_insurer_of_a_host_flux_is_written_without_a_dialog) {
  const Resultat r = definir(
      "Gestion=Separee\r\nOrganisme=12345678\r\nType_convention=SP\r\nCritere_secondaire=CRIT\r\n"
      "Adherent=ADH1\r\nDate1=01/01/2026\r\nDate2=31/12/2026\r\nPEC=P12\r\n",
      kBeneficiaire);
  EXPECT_EQ(r.code, 1) << r.erreur;
  EXPECT_EQ(r.zone, kBeneficiaire +
                        "109|12345678|1SPCRIT|ADH1||202601010000|202612310000||||||\n"
                        "112|2|||||\n114|P12|\n");
  EXPECT_FALSE(std::filesystem::exists(amc()));
}

TEST_F(DefinitionAMC, flux_values_are_checked_and_written_by_the_rules_of_single_management) {
  table("MutStd", "12345678\r\n99999997\r\n");
  const std::string carte =
      kBeneficiaire + "107|12345678|OOOOOONN||||\n108|202601010000|202612310000\n";
  // A block that already holds the support the flux describes. Confirming it gives kind "4" and no
  // change letter in 112, where the same support on a bare beneficiary gives "2" and "A".
  struct Cas {
    const char* nom;
    std::string cles;
    std::string zone;
    int32_t code;
    std::string attendu;  // the zone after, or the error kept
  };
  const std::string u = "Gestion=U\r\n";
  // In the 12-character case the first 8 characters go to 107.1 and the whole number to 112.6.
  // Contract type 7 is stored as "07" while 95 is refused, and two-digit years such as 26 are read
  // as 2026.
  const Cas cas[] = {
      // The name after the number is dropped: the number alone, both dates the working day.
      {"8 digits and a name", u + "Mutuelle=12345678 DUPONT\r\n", kBeneficiaire, 1,
       kBeneficiaire + "107|12345678|OOOOOONN||||\n108|202606150000|202606150000\n"
                       "112|2|A|||||\n114||\n"},
      {"8 digits, dash, a letter", u + "Mutuelle=12345678-X\r\nDate1=01/01/26\r\nDate2=31/12/26\r\n",
       kBeneficiaire, 1,
       kBeneficiaire + "107|12345678|OOOOOONN||||\n108|202601010000|202612310000\n"
                       "112|2|A||||X|\n114||\n"},
      {"12 characters", u + "Mutuelle=123456789012\r\nGaranties_effectives=OOOOOOOO\r\n",
       kBeneficiaire, 1,
       kBeneficiaire + "107|12345678|OOOOOONN||||\n108|000000000000|000000000000\n"
                       "112|2|A||||123456789012|\n114||\n"},
      {"contract type 95", u + "Mutuelle=12345678\r\nType_contrat=95\r\n", kBeneficiaire, 0,
       "Le type de contrat est incorrect"},
      {"contract type 7", u + "Mutuelle=12345678\r\nType_contrat=7\r\nAttestation=N\r\n", kBeneficiaire, 1,
       kBeneficiaire + "107|12345678|OOOOOONN||||\n108|000000000000|000000000000\n"
                       "112|0|A|||07||\n114||\n"},
      // The card's support confirmed unchanged.
      {"unchanged support", u + "Mutuelle=12345678\r\nDate1=01/01/2026\r\nDate2=31/12/2026\r\n",
       carte, 1, carte + "112|4||||||\n114||\n"},
      {"management X", "Gestion=X\r\nMutuelle=12345678\r\n", kBeneficiaire, 0,
       "Erreur de saisie Gestion"},
      {"no management", "Mutuelle=12345678\r\n", kBeneficiaire, 0, "Erreur de saisie Gestion"},
      {"separate with a mutual number", "Gestion=S\r\nMutuelle=12345678\r\nOrganisme=1\r\n",
       kBeneficiaire, 0, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const Resultat r = definir(c.cles, c.zone);
    EXPECT_EQ(r.code, c.code) << r.erreur;
    if (c.code == 1) {
      EXPECT_EQ(r.zone, c.attendu);
    } else {
      // A refused flux must leave the zone byte for byte as it was given, not merely return 0.
      EXPECT_EQ(r.zone, c.zone);
      // An empty expected text means that the refusal is checked without requiring a particular
      // message.
      if (!c.attendu.empty()) {
        EXPECT_NE(r.erreur.find(c.attendu), std::string::npos) << r.erreur;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(amc()));
  }
}

// The insurer's online rights state stored in the flux gives the support's nature: its
// indicator when acquired today, '2' when acquired another day.
TEST_F(DefinitionAMC, a_stored_online_rights_state_gives_the_supports_nature) {
  const thelvane::test::HeureFixeUtc heure(1781518500);  // 15/06/2026 10:15 UTC
  const std::string u = "Gestion=U\r\nMutuelle=12345678\r\nADR_AMC=4\r\n";
  const std::string avant = kBeneficiaire + "107|12345678|OOOOOONN||||\n108|000000000000|000000000000\n";
  // The second stamp is only some hours before the fixed clock but falls on the previous date: the
  // calendar day decides, not the time elapsed.
  for (const auto& [quand, nature] : {std::pair<const char*, const char*>{"20260615101500", "4"},
                                      {"20260614235959", "2"}}) {
    SCOPED_TRACE(quand);
    const Resultat r = definir(u + "ADR_DateTime=" + quand + "\r\n", kBeneficiaire);
    EXPECT_EQ(r.code, 1) << r.erreur;
    EXPECT_EQ(r.zone, avant + "112|" + nature + "|A|||||\n114||\n");
  }
}

// The invoice being prepared keeps its type only while an online request runs the definition.
TEST_F(DefinitionAMC, the_invoice_type_survives_only_a_definition_nested_in_an_online_request) {
  struct Cas {
    int32_t adri, service_amc;
    bool garde;
  };
  // Either marker alone is enough to keep the type; with both at 0 the definition erases it.
  for (const Cas c : {Cas{0, 0, false}, Cas{1, 0, true}, Cas{0, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.adri << c.service_amc);
    // Written again on each turn because a definition outside an online request removes it.
    WritePrivateProfileString("Facture", "Type", "G", Chemin_ProfilPrincipal());
    ADRi_MarquerEnCours(c.adri);
    ServiceAMC_MarquerDefinition(c.service_amc);
    const Resultat r = definir("Gestion=S\r\nOrganisme=12345678\r\n", kBeneficiaire);
    // Both markers are process-wide, so they go back to 0 before anything is checked.
    ADRi_MarquerEnCours(0);
    ServiceAMC_MarquerDefinition(0);
    EXPECT_EQ(r.code, 1) << r.erreur;
    char type[8] = {};
    GetPrivateProfileString("Facture", "Type", "", type, sizeof type, Chemin_ProfilPrincipal());
    EXPECT_STREQ(type, c.garde ? "G" : "");
  }
}

// Ten spare bytes cannot take groups 109, 112 and 114 together, so none of them is kept.
TEST_F(DefinitionAMC, a_zone_without_room_refuses_the_definition_unchanged) {
  const Resultat r = definir("Gestion=S\r\nOrganisme=12345678\r\n", kBeneficiaire, 10);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.zone, kBeneficiaire);
}

TEST_F(DefinitionAMC, the_groups_go_into_the_selected_beneficiarys_block) {
  // The literal is split after the second \xE9 because a hexadecimal escape takes every hex digit
  // that follows, and the "f" of "ficiaire" would be read as part of it.
  WritePrivateProfileString("B\xE9n\xE9" "ficiaire", "Rang", "1", Chemin_ProfilPrincipal());
  const std::string second = "104|AUTRE||X|||||||01|751|0751|19800101|6|||\n";
  const Resultat r =
      definir("Gestion=S\r\nOrganisme=ORG\r\nDate1=01/01/2026\r\n", kBeneficiaire + second);
  EXPECT_EQ(r.code, 1) << r.erreur;
  // The new groups stand before the second 104, not at the end of the zone. The missing Date2 is
  // written as twelve zeros, and with neither type nor criterion 109.2 stays empty.
  EXPECT_EQ(r.zone, kBeneficiaire + "109|ORG||||202601010000|000000000000||||||\n112|2|||||\n114||\n" + second);
}

}  // namespace
