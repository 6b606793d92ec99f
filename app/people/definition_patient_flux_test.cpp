#include "definition_patient_flux.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "support_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;

// The patient flux of an insured person alone (qualité "Assuré"), in Windows-1252.
const std::string kAssure =
    "[Beneficiaire]\r\nNom=MARTIN\r\nPrenom=PAUL\r\nDate_de_naissance=01/06/1975\r\n"
    "Rang_gemellaire=1\r\nQualite=Assur\xE9\r\n[Assure]\r\nNumero=1750569123456\r\nCle=46\r\n"
    "[Medico_administratif]\r\nCode_regime=01\r\nCaisse_gestionnaire=7\r\nCentre_gestionnaire=45\r\n";

// The same with the beneficiary an ascendant of the insured DUPONT JEAN.
std::string ascendant(const std::string& en_plus = "") {
  std::string f = kAssure;
  f.replace(f.find("Qualite=Assur\xE9"), std::strlen("Qualite=Assur\xE9"), "Qualite=Ascendant");
  f.replace(f.find("[Assure]\r\n"), 10,
            "[Assure]\r\nNom=DUPONT\r\nPrenom=JEAN\r\nDate_de_naissance=01/01/1950\r\n");
  return f + en_plus;
}

class DefinitionPatientFlux : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    auto table = [&](const char* nom, const std::string& lignes) {
      ecrire_fichier(dossier_ / (std::string(nom) + ".tab"),
                     std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
    };
    // Labels and their codes, both ways (the chosen label is turned back into its code).
    table("Qualite", "00,Assur\xE9\r\n01,Ascendant\r\nAssur\xE9,00\r\nAscendant,01\r\n");
    table("Regimes", "01,Regime general\r\nRegime general,01\r\n");
    table("Codserv", "03,Service trois\r\n");
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "Interface", dossier_.chemin().c_str(),
                              Chemin_ProfilPrincipal());
    Mode_KOB = 0x4;
    std::snprintf(szParam_KOB, kTailleParamKOB, "M");
  }
  void TearDown() override {
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    EssaiDialoguePatient::TearDown();
  }
  struct Resultat {
    int32_t r = 1;
    std::vector<uint8_t> zone;
  };
  Resultat definir(const std::string& flux, const char* nom = "OB.par") {
    ecrire_fichier(dossier_ / nom, flux);
    Ini_Revalider((dossier_ / nom).c_str());
    uint8_t* z = nullptr;
    uint64_t n = 0;
    Resultat res;
    res.r = DefinirPatient(0, &z, &n);
    if (z != nullptr) {
      res.zone.assign(z, z + n);
      Appel_KOB_LibererZoneMem(z);
    }
    return res;
  }
  static std::string champ(const Resultat& r, int32_t g, int32_t o, int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, r.zone.data(), r.zone.size(), &d, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  static std::vector<int32_t> groupes(const Resultat& r) {
    std::vector<int32_t> ids;
    static std::vector<int32_t>* courant;
    courant = &ids;
    KOB_For_each_struct(r.zone.data(), r.zone.size(), [](int32_t id, const uint8_t*, uint64_t) -> int64_t {
      courant->push_back(id);
      return 0;
    });
    return ids;
  }
  static int32_t nombre_champs(const Resultat& r, int32_t g, int32_t o) {
    int32_t n = 0;
    while (n < 64 && champ(r, g, o, n + 1) != "<absent>") ++n;
    return n;
  }
  std::string rang() {
    char t[16];
    GetPrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", "-", t, sizeof t,
                            Chemin_ProfilPrincipal());
    return t;
  }
};

TEST_F(DefinitionPatientFlux, an_insured_person_alone_gives_one_person_and_the_flux_goes) {
  const Resultat r = definir(kAssure);
  ASSERT_EQ(r.r, 0);
  EXPECT_EQ(groupes(r), (std::vector<int32_t>{4, 5, 7}));
  EXPECT_EQ(champ(r, 4, 1, 1), "A");
  EXPECT_EQ(champ(r, 4, 1, 2), "1750569123456");
  EXPECT_EQ(champ(r, 4, 1, 3), "46");
  EXPECT_EQ(champ(r, 4, 1, 4), "01");
  EXPECT_EQ(champ(r, 4, 1, 5), "007");
  EXPECT_EQ(champ(r, 4, 1, 6), "0045");
  EXPECT_EQ(champ(r, 5, 1, 1), "MARTIN");
  EXPECT_EQ(champ(r, 5, 1, 5), "197506010000");
  EXPECT_EQ(champ(r, 5, 1, 7), "00");
  EXPECT_EQ(champ(r, 7, 1, 1), "N");
  EXPECT_EQ(champ(r, 7, 1, 9), "0");  // an empty key gets its "0" in front
  EXPECT_EQ(rang(), "1");
  EXPECT_FALSE(existe(dossier_ / "OB.par"));
}

TEST_F(DefinitionPatientFlux, a_beneficiary_who_is_not_the_insured_keeps_all_seventeen_rights_fields) {
  const Resultat r = definir(ascendant(
      "[Beneficiaire]\r\nDebut_AMO=N\xE9" "ant+01/01/2026\r\n[B\xE9n\xE9" "ficiaire]\r\nMT=N\r\n"
      "[AT]\r\nOrganisme_1=123\r\nIdentifiant_1=ABC\r\n"));
  ASSERT_EQ(r.r, 0);
  EXPECT_EQ(groupes(r), (std::vector<int32_t>{4, 5, 7, 5, 7}));
  EXPECT_EQ(nombre_champs(r, 7, 2), 17);
  EXPECT_EQ(champ(r, 5, 1, 1), "DUPONT");
  EXPECT_EQ(champ(r, 5, 1, 7), "00");
  EXPECT_EQ(champ(r, 5, 2, 1), "MARTIN");
  EXPECT_EQ(champ(r, 5, 2, 7), "01");
  EXPECT_EQ(champ(r, 7, 2, 10), "000000000000202601010000");
  EXPECT_EQ(champ(r, 7, 2, 12), "1");
  EXPECT_EQ(champ(r, 7, 2, 13), "123");
  EXPECT_EQ(champ(r, 7, 2, 14), "ABC");
  EXPECT_EQ(rang(), "2");
}

TEST_F(DefinitionPatientFlux, coverage_codes_periods_service_codes_and_refusals) {
  struct Cas {
    const char* nom;
    std::string en_plus;
    int32_t attendu;
    std::map<std::pair<int32_t, int32_t>, std::string> champs;  // (group, field) of occurrence 1
  };
  const Cas cas[] = {
      {"coverage code within its period",
       "[Beneficiaire]\r\nCode_couverture=10123\r\nPeriode_AMO_2=31/12/2026\r\n", 0,
       {{{5, 9}, "1"}, {{5, 10}, "123"}, {{7, 7}, "202612310000"}}},
      {"coverage code past its period",
       "[Beneficiaire]\r\nCode_couverture=10123\r\nPeriode_AMO_2=01/01/2026\r\n", 1, {}},
      {"no coverage code: periods neither checked nor written",
       "[Beneficiaire]\r\nPeriode_AMO_2=01/01/2026\r\n", 0, {{{7, 7}, ""}}},
      {"a list of coverage codes",
       "[Beneficiaire]\r\nCodes_couverture=10123+20456\r\nPeriodes_AMO_1=01/01/26,01/02/26\r\n", 0,
       {{{5, 9}, "12"}, {{5, 10}, "01230456"}, {{7, 6}, "202601010000202602010000"}}},
      {"a known AMO service code", "[Beneficiaire]\r\nCode_serviceAMO=3\r\n", 0, {{{7, 2}, "3"}}},
      {"an AMO service code without a line", "[Beneficiaire]\r\nCode_serviceAMO=7\r\n", 1, {}},
      {"an AMO service code that is no number", "[Beneficiaire]\r\nCode_serviceAMO=X\r\n", 1, {}},
      {"Alsace-Moselle neither O nor N under strict syntax", "[Assurance]\r\nAlsace_Moselle=X\r\n", 1, {}},
      {"Alsace-Moselle O", "[Assurance]\r\nAlsace_Moselle=O\r\n", 0, {{{7, 1}, "O"}}},
      {"work-accident organism 0 then 2", "[AT]\r\nOrganisme_0=111\r\nOrganisme_2=222\r\nIdentifiant_2=X2\r\n", 0,
       {{{7, 13}, "111"}, {{7, 14}, "222"}, {{7, 15}, "X2"}}},
  };
  for (const Cas& c : cas) {
    WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", nullptr, Chemin_ProfilPrincipal());
    Mode_KOB = 0x4;
    const Resultat r = definir(kAssure + c.en_plus);
    EXPECT_EQ(r.r, c.attendu) << c.nom;
    for (const auto& [gc, v] : c.champs) EXPECT_EQ(champ(r, gc.first, 1, gc.second), v) << c.nom;
    // A refused definition leaves the flux and writes no rank.
    EXPECT_EQ(existe(dossier_ / "OB.par"), c.attendu != 0) << c.nom;
    EXPECT_EQ(rang(), c.attendu != 0 ? "-" : "1") << c.nom;
    std::remove((dossier_ / "OB.par").c_str());
  }
}

TEST_F(DefinitionPatientFlux, the_act_flux_stands_in_for_a_missing_patient_flux_and_stays) {
  const Resultat r = definir(kAssure, "OBActes.par");
  ASSERT_EQ(r.r, 0);
  EXPECT_EQ(champ(r, 5, 1, 1), "MARTIN");
  EXPECT_TRUE(existe(dossier_ / "OBActes.par"));
  // Without the patient flag a stale patient flux is deleted and the main profile is the source.
  Mode_KOB = 0;
  ecrire_fichier(dossier_ / "OB.par", kAssure);
  EXPECT_EQ(SourceFluxPatient(), Chemin_ProfilPrincipal());
  EXPECT_FALSE(existe(dossier_ / "OB.par"));
}

}  // namespace

namespace {

TEST_F(DefinitionPatientFlux, command_21_forgets_the_patient_and_keeps_the_practitioner) {
  const Resultat r = definir(kAssure);
  ASSERT_EQ(r.r, 0);
  ZoneGroupes& compacte = ZoneCartePatient;
  ZoneGroupes& droits = ZoneDroitsPatient;
  for (ZoneGroupes* z : {&compacte, &droits, &ZonePS}) {
    void* bloc = nullptr;
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&bloc, r.zone.size()), 0);
    std::memcpy(bloc, r.zone.data(), r.zone.size());
    *z = ZoneGroupes{static_cast<uint8_t*>(bloc), r.zone.size(), r.zone.size(), 0};
  }
  EffacerPatient(0);
  EXPECT_EQ(ZoneCartePatient.utilise, 0u);
  EXPECT_EQ(ZoneDroitsPatient.utilise, 0u);
  EXPECT_EQ(ZonePS.utilise, r.zone.size());
  Commande_LibererZone(ZonePS);
}

}  // namespace

namespace {

// A patient base file copied as the flux: its identity, coverage code and address are kept
// scrambled only, and the definition recovers them.
TEST_F(DefinitionPatientFlux, a_base_file_copied_as_the_flux_gives_back_its_scrambled_keys) {
  const std::string f = dossier_ / "OB.par";
  thelvane::test::ecrire_fichier(
      f, "[Medico_administratif]\r\nCode_regime=01\r\nCaisse_gestionnaire=7\r\n"
         "Centre_gestionnaire=45\r\n[Beneficiaire]\r\nPeriode_AMO_2=31/12/2026\r\n");
  const std::pair<const char*, const char*> beneficiaire[] = {
      {"Nom", "MARTIN"}, {"Prenom", "PAUL"}, {"Date_de_naissance", "01/06/1975"},
      {"Rang_gemellaire", "1"}, {"Qualite", "Assur\xE9"}, {"Code_couverture", "10123"},
      {"Adresse", "3 RUE DU PORT"}};
  for (auto [cle, valeur] : beneficiaire) Ini_EcrireBrouille("Beneficiaire", cle, valeur, f.c_str());
  Ini_EcrireBrouille("Assure", "Numero", "1750569123456", f.c_str());
  Ini_EcrireBrouille("Assure", "Cle", "46", f.c_str());
  Ini_ViderSiModifie(f.c_str());
  uint8_t* z = nullptr;
  uint64_t n = 0;
  ASSERT_EQ(DefinirPatient(0, &z, &n), 0);
  Resultat r;
  r.r = 0;
  r.zone.assign(z, z + n);
  Appel_KOB_LibererZoneMem(z);
  EXPECT_EQ(champ(r, 5, 1, 1), "MARTIN");
  EXPECT_EQ(champ(r, 5, 1, 4), "3 RUE DU PORT");
  EXPECT_EQ(champ(r, 5, 1, 9), "1");
  EXPECT_EQ(champ(r, 5, 1, 10), "123");
  EXPECT_EQ(champ(r, 4, 1, 2), "1750569123456");
}

}  // namespace

namespace {

// Without the patient flag the dialog is shown over the main profile's values: confirmed as it
// stands it defines the patient, with a field changed the change reaches the zone, cancelled it
// fails.
TEST_F(DefinitionPatientFlux, the_shown_dialog_defines_the_patient_or_is_cancelled) {
  const char* profil = Chemin_ProfilPrincipal();
  for (auto [section, cle, valeur] :
       {std::tuple{"Beneficiaire", "Nom", "MARTIN"}, std::tuple{"Beneficiaire", "Prenom", "PAUL"},
        std::tuple{"Beneficiaire", "Date_de_naissance", "01/06/1975"},
        std::tuple{"Beneficiaire", "Rang_gemellaire", "1"},
        std::tuple{"Beneficiaire", "Qualite", "Assur\xE9"},
        std::tuple{"Assure", "Numero", "1750569123456"}, std::tuple{"Assure", "Cle", "46"},
        std::tuple{"Medico_administratif", "Code_regime", "01"},
        std::tuple{"Medico_administratif", "Caisse_gestionnaire", "7"},
        std::tuple{"Medico_administratif", "Centre_gestionnaire", "45"}})
    WritePrivateProfileString(section, cle, valeur, profil);
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  std::vector<uint8_t> zone;
  auto definir_montre = [&](const std::string& reponse) {
    return repondre(reponse, [&] {
      uint8_t* z = nullptr;
      uint64_t n = 0;
      const int32_t r = DefinirPatient(0, &z, &n);
      zone.assign(z, z + n);
      if (z != nullptr) Appel_KOB_LibererZoneMem(z);
      return r;
    });
  };
  EXPECT_EQ(definir_montre("Définition d'un patient|500=DURAND|OK\n"), 0);
  Resultat r;
  r.zone = zone;
  EXPECT_EQ(champ(r, 5, 1, 1), "DURAND");
  EXPECT_EQ(champ(r, 4, 1, 5), "007");
  EXPECT_EQ(definir_montre("Définition d'un patient|Annuler\n"), 1);
  EXPECT_TRUE(zone.empty());
}

}  // namespace
