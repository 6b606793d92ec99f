/*
 * Checks the INS-C calculation against known results, from a rights zone in memory and from a
 * patient flux file on disk. The small builders make groups 101 and 104 field by field, and the
 * fixture gives each test a temporary application folder and fresh profile state. The tests then
 * call the functions with prefilled buffers and compare both the returned length and the text, so
 * a refusal that left old characters behind would show. The constants were computed outside this
 * code, so they do not merely repeat what it answers.
 */
#include "identifiant_patient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "support_test.h"
#include "zone_essai_test.h"

using namespace thelvane::cp1252;
using thelvane::test::zone_essai;

namespace {

using Octets = std::vector<uint8_t>;

// INS-C and keys of the identities below, computed with Python's hashlib: the first 8 bytes of
// SHA-256(first name on 10 characters + AAMMJJ + registration number) in decimal on 20 digits,
// the key 97 - (INS-C mod 97).
constexpr const char* kPaul = "15196688191628185766";          // PAUL 750601 1750569123456, 78
constexpr const char* kJulie = "08577257322965389020";         // JULIE 090615 2090675123456, 50
constexpr const char* kMarie = "13506318898139791188";         // MARIE 800101 1750569123456
constexpr const char* kMarieAssuree = "01965951754906629165";  // MARIE 800101 2800175123457
constexpr const char* kJulieAssure = "12205891319740779380";   // JULIE 090615 1750569123456, 94

// Builds the 18 fields of a group 104. The vector index is the field number less one: c[2] is
// 104/3, c[8] is 104/9, c[11] is 104/12 and c[13] is 104/14. The other fields stay empty.
std::vector<std::string> b104(const char* prenom, const char* numero, const char* naissance,
                              const char* qualite) {
  std::vector<std::string> c(18);
  c[2] = prenom;
  c[8] = numero;
  c[11] = naissance;
  c[13] = qualite;
  return c;
}

// Group 101 with only field 8 filled, at index 7 for the same reason.
std::vector<std::string> b101(const char* numero) {
  std::vector<std::string> c(14);
  c[7] = numero;
  return c;
}

// The insured PAUL without a number of his own, JULIE with hers (cut to 13), MARIE (qualité 2)
// without one.
Octets carte() {
  // With a single group 101, ranks 1 and 3 both fall back on occurrence 1 for their number. The
  // 105 between two groups 104 checks that ranks count the 104s and not the neighbouring groups.
  return zone_essai({{101, b101("1750569123456")},
                     {104, b104("Paul", "", "19750601", "0")},
                     {105, {"", ""}},
                     {104, b104("Julie", "2090675123456789", "20090615", "6")},
                     {104, b104("Marie", "", "19800101", "2")}});
}

// The fixture bears the same name as the function under test, so the test bodies must write
// `::IdentifiantPatient` to reach the function.
class IdentifiantPatient : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  // ZoneDroitsPatient may still point into a vector local to the test body, already destroyed at
  // this point; emptying it keeps a later test from reading freed memory.
  void TearDown() override {
    ZoneDroitsPatient = {};
    Ini_ReinitialiserPourTests();
  }
  // The default "absent" tells a key that was never written from one written with an empty value.
  std::string lire(const char* section, const char* cle, const std::string& fichier) {
    char v[64] = {};
    GetPrivateProfileString(section, cle, "absent", v, sizeof v, fichier.c_str());
    return v;
  }
  thelvane::test::DossierTemporaire dossier_;
};

// Ranks 4 and 0 match no group 104 of the card, so they must give 0 and an emptied buffer. Rank 3
// succeeds here with the insured's number although its qualité is 2; Beneficiaire_EcrireINSC
// refuses that same rank.
TEST_F(IdentifiantPatient, each_rank_takes_its_first_name_birth_date_and_number) {
  const Octets z = carte();
  const struct {
    int32_t rang;
    const char* attendu;
  } cas[] = {{1, kPaul}, {2, kJulie}, {3, kMarie}, {4, ""}, {0, ""}};
  for (const auto& c : cas) {
    char insc[32] = "inchange";
    EXPECT_EQ(IdentifiantPatientRang(c.rang, z.data(), z.size(), insc, sizeof insc),
              c.attendu[0] != '\0' ? 20 : 0)
        << c.rang;
    EXPECT_STREQ(insc, c.attendu) << c.rang;
  }
  // A buffer of 20 characters or fewer, or an empty zone: emptied, nothing computed.
  char court[21] = "inchange";
  // The array has 21 bytes but 20 are announced: the 20 digits would leave no place for the final
  // NUL, so the call must refuse. The next call announces 21, the smallest size accepted.
  EXPECT_EQ(IdentifiantPatientRang(1, z.data(), z.size(), court, 20), 0);
  EXPECT_STREQ(court, "");
  char insc[21] = "inchange";
  EXPECT_EQ(IdentifiantPatientRang(1, z.data(), z.size(), insc, sizeof insc), 20);
  EXPECT_STREQ(insc, kPaul);
  EXPECT_EQ(IdentifiantPatientRang(1, z.data(), 0, insc, sizeof insc), 0);
  EXPECT_STREQ(insc, "");
  // A birth date that does not give six characters computes nothing.
  const Octets sans_date =
      zone_essai({{101, b101("1750569123456")}, {104, b104("Paul", "", "1975", "0")}});
  // Skipping the first two characters of "1975" leaves "75", which INSC_Calculer does not accept
  // as AAMMJJ.
  EXPECT_EQ(IdentifiantPatientRang(1, sans_date.data(), sans_date.size(), insc, sizeof insc), 0);
}

// A second group 101 changes the fallback from occurrence 1 to the occurrence of the same rank, so
// rank 2 must take the second number. If the first were still used, the second expectation would
// fail.
TEST_F(IdentifiantPatient, one_group_101_per_beneficiary_gives_each_its_insured_number) {
  const Octets z = zone_essai({{101, b101("1750569123456")},
                               {101, b101("2800175123457")},
                               {104, b104("Julie", "", "20090615", "6")},
                               {104, b104("Marie", "", "19800101", "0")}});
  char insc[21];
  EXPECT_EQ(IdentifiantPatientRang(1, z.data(), z.size(), insc, sizeof insc), 20);
  EXPECT_STREQ(insc, kJulieAssure);
  EXPECT_EQ(IdentifiantPatientRang(2, z.data(), z.size(), insc, sizeof insc), 20);
  EXPECT_STREQ(insc, kMarieAssuree);
}

TEST_F(IdentifiantPatient, the_selected_beneficiary_of_the_card_read) {
  const Octets z = carte();
  // The cast serves the zone's non-const pointer. `z` has to outlive both calls, as the global
  // zone refers to its bytes without owning them here.
  ZoneDroitsPatient = {const_cast<uint8_t*>(z.data()), z.size(), z.size()};
  char insc[21];
  EXPECT_EQ(::IdentifiantPatient(insc, sizeof insc), 20);  // no Rang: 1
  EXPECT_STREQ(insc, kPaul);
  // This writes the whole profile file directly, not through the profile functions, hence the
  // reset before the next read.
  thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), "[Bénéficiaire]\nRang=2\n"_w1252.c_str());
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(::IdentifiantPatient(insc, sizeof insc), 20);
  EXPECT_STREQ(insc, kJulie);
}

TEST_F(IdentifiantPatient, the_written_insc_and_key_go_to_the_beneficiary_section) {
  const Octets z = carte();
  const std::string flux = dossier_ / "Patient.par";
  // The third last argument, the index, gives the section suffix; the rank only chooses the
  // beneficiary. Both are 2 here, while the next call pairs rank 1 with index 0 and gets no
  // suffix.
  EXPECT_EQ(Beneficiaire_EcrireINSC(2, z.data(), z.size(), 2, 0, flux.c_str()), 20);
  EXPECT_EQ(lire("Bénéficiaire_2"_w1252.c_str(), "Numéro_INSC"_w1252.c_str(), flux), kJulie);
  EXPECT_EQ(lire("Bénéficiaire_2"_w1252.c_str(), "Clé_INSC"_w1252.c_str(), flux), "50");
  // Index 0 and the unaccented spellings; the insured person stands on the card's number.
  EXPECT_EQ(Beneficiaire_EcrireINSC(1, z.data(), z.size(), 0, 1, flux.c_str()), 20);
  EXPECT_EQ(lire("Beneficiaire", "Numero_INSC", flux), kPaul);
  EXPECT_EQ(lire("Beneficiaire", "Cle_INSC", flux), "78");
  // Anybody else without a number of their own: nothing written.
  EXPECT_EQ(Beneficiaire_EcrireINSC(3, z.data(), z.size(), 3, 1, flux.c_str()), 0);
  EXPECT_EQ(lire("Beneficiaire_3", "Numero_INSC", flux), "absent");
  EXPECT_EQ(Beneficiaire_EcrireINSC(1, z.data(), 0, 0, 1, flux.c_str()), 0);
}

// Covers the order of the sources: the individual number wins over [Assure] while it is filled,
// and 15/06/2009 must come out as 090615.
TEST_F(IdentifiantPatient, a_patient_flux_file_gives_its_own_inputs_plain_or_scrambled) {
  const std::string flux = dossier_ / "Patient.par";
  thelvane::test::ecrire_fichier(flux,
                                 "[Beneficiaire]\nPrenom=Julie\nDate_de_naissance=15/06/2009\n"
                                 "Numero_individuel=2090675123456\n[Assure]\nNumero=1750569123456\n");
  char insc[21] = "inchange";
  EXPECT_EQ(IdentifiantPatientFlux(flux.c_str(), insc, sizeof insc), 20);
  EXPECT_STREQ(insc, kJulie);
  // Without the individual number, the insured's; a scrambled first name is read too.
  WritePrivateProfileString("Beneficiaire", "Numero_individuel", "", flux.c_str());
  // A null value deletes the plain key, so the first name can then come only from its scrambled
  // form. It is written in lower case and must still give the INS-C computed from capitals.
  WritePrivateProfileString("Beneficiaire", "Prenom", nullptr, flux.c_str());
  Ini_EcrireBrouille("Beneficiaire", "Prenom", "julie", flux.c_str());
  EXPECT_EQ(IdentifiantPatientFlux(flux.c_str(), insc, sizeof insc), 20);
  EXPECT_STREQ(insc, kJulieAssure);
  // A birth date not written JJ/MM/AAAA computes nothing.
  WritePrivateProfileString("Beneficiaire", "Date_de_naissance", "20090615", flux.c_str());
  EXPECT_EQ(IdentifiantPatientFlux(flux.c_str(), insc, sizeof insc), 0);
  EXPECT_STREQ(insc, "");
}

}  // namespace
