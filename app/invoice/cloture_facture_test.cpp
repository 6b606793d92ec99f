#include "cloture_facture.h"

#include "actes_secondaires.h"
#include "beneficiaires.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commande.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

// One act: header 1600 and detail 1610 (1 number, 2 date, 4 code, 6 fee, 8 coefficient,
// 9 quantity, 12 base, 13 rate, 14 AMO amount, 15 AMC amount).
std::string acte(int n, const std::string& code, int honoraires, int amo, int amc = 0) {
  const std::string k = std::to_string(n);
  return "1600|" + k + "|1610|" + k + "||||||||||\n" + "1610|" + k + "|202612150000|0|" + code +
         "||" + std::to_string(honoraires) + "||100|1|0||" + std::to_string(honoraires) + "|70|" +
         std::to_string(amo) + "|" + std::to_string(amc) + "|\n";
}

// Rules that accept everything: the closing runs through to its end.
ServicesClotureFacture regles_acceptantes() {
  ServicesClotureFacture s;
  s.Acte_DepassementATD = [](int32_t, int32_t) { return 0; };
  s.Acte_DepassementAttentat = [](int32_t, int32_t) { return 0; };
  s.PrixUnitaire_Armer = [] {};
  s.Acte_CalculerPrixUnitaire = [](int64_t, int32_t) {};
  s.Acte_CalculerPrixUnitaireAutre = [](int64_t, int32_t, int32_t) {};
  s.PrixUnitaire_Valide = [] { return 1; };
  s.DeterminerExoneration = [](int64_t, int32_t, int32_t, uint64_t, const char*, const char*,
                               const char*, const char*) { return 0; };
  s.Acte_DeterminerExoneration = [](int64_t, int32_t, int32_t, uint64_t, const char*) { return 0; };
  s.Acte_AnnulerTauxNonRemboursable = [](int64_t, int32_t, int32_t) {};
  s.AppliquerRegleCExoFacture = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Acte_AppliquerMTM = [](int32_t, int32_t) { return 0; };
  s.AMC_AppliquerFormules = [](int64_t, int32_t, int32_t, int32_t) { return 0; };
  s.Regles_Finales = [](int64_t, const uint8_t*, uint64_t, const char*) { return 1; };
  s.Regles_FinalesPostAMC = [](int64_t, const uint8_t*, uint64_t, const char*) { return 1; };
  s.Facture_AnnulerBasesNonRemboursables = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Facture_AppliquerPAV = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Facture_EffacerGroupesDentsNuls = [] {};
  s.Acte_EstCCAM = [](int32_t, int32_t) { return 0; };
  s.Acte_EstLPP = [](int32_t, int32_t) { return 0; };
  s.EstNatureAPIAS = [] { return 0; };
  s.Facture_EstReglementMSORB = [](const uint8_t*, uint64_t) { return 0; };
  // The AMC total: 10.00 per act line.
  s.AMC_CalculerMontants = [](int64_t) {
    int64_t n = 0;
    KOB_Get_field_int(1910, 1, 1, ZoneFacture.donnees, ZoneFacture.utilise, &n);
    ZoneFacture.utilise += KOB_Replace_field_int(1910, 1, 6, ZoneFacture.donnees, ZoneFacture.capacite,
                                                 ZoneFacture.utilise, 1000 * n);
    return 0;
  };
  return s;
}

class ClotureFacture : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
    tampon_.assign(65536, 0);
    ecrire(Ini_SectionRepertoires(), "FSE", (dossier_ / "FSE").c_str());
    thelvane::test::creer_dossiers(dossier_ / "FSE");
    avant_ = ClotureFacture_DefinirServices(regles_acceptantes());
  }
  void TearDown() override {
    ClotureFacture_DefinirServices(avant_);
    ZoneFacture = {};
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  // The invoice: header 1100 (2 flags, 4 third-party payment), number 1110, then the acts.
  void facture(const std::string& actes, const std::string& tiers = "0",
               const std::string& avant_actes = "") {
    const Octets z = thelvane::test::depuis_texte("1100|0|0||" + tiers + "\n1110|000000042||20261215\n" +
                                                  avant_actes + actes);
    std::copy(z.begin(), z.end(), tampon_.begin());
    ZoneFacture = {tampon_.data(), tampon_.size(), z.size()};
  }
  std::string zone() const { return thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise); }
  std::string resume(const char* section, const char* cle) { return lire(section, cle, interface("Facture.par")); }
  int32_t fermer() {
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    return Facture_Finaliser(7, Chemin_ProfilPrincipal());
  }

  std::vector<uint8_t> tampon_;
  ServicesClotureFacture avant_;
};

// The totals group and the summary totals: the insured's share loses the AMO share under
// third-party payment 2 or 3 only, loses the AMC total with a complementary insurer, and is
// never below zero.
TEST_F(ClotureFacture, the_totals_follow_the_third_party_payment) {
  struct Cas {
    const char* nom;
    std::string tiers;
    std::string amc;  // group 1321 or nothing
    const char* total_assure;
    const char* total_amc;
  } cas[] = {
      {"no third-party payment", "0", "", "50.00", "(none)"},
      {"AMO share paid", "2", "", "15.00", "(none)"},
      {"both shares paid", "3", "", "15.00", "(none)"},
      {"AMC share only", "4", "", "50.00", "(none)"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    facture(acte(1, "C", 2500, 1750) + acte(2, "V", 2500, 1750), c.tiers, c.amc);
    ASSERT_EQ(fermer(), 0) << (boites().empty() ? "" : boites().back());
    int64_t f[5] = {};
    for (int i = 0; i < 4; ++i) KOB_Get_field_int(1910, 1, i + 1, ZoneFacture.donnees, ZoneFacture.utilise, &f[i]);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[1], 5000);
    EXPECT_EQ(f[2], 3500);
    EXPECT_EQ(f[3], 1500);
    EXPECT_EQ(resume("Tarification", "Total_honoraires"), "50.00");
    EXPECT_EQ(resume("Tarification", "Total_AMO"), "35.00");
    EXPECT_EQ(resume("Tarification", "Total_assure"), c.total_assure);
    EXPECT_EQ(resume("Tarification", "Total_AMC"), c.total_amc);
    EXPECT_EQ(resume("Prestation", "Code"), "C+V");
    EXPECT_EQ(resume("Tarification", "Montant_remboursable_AMO"), "17.50+17.50");
    EXPECT_EQ(resume("Facture", "Numero"), "000000042");
    EXPECT_EQ(resume("Facture", "Date"), "15/12/2026");
    // What the formatting service must not receive is gone.
    for (int32_t g : {1100, 1600})
      EXPECT_EQ(KOB_Struct_exists(g, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0) << g;
  }
  // An AMO share beyond the fees leaves the insured nothing to pay, not a negative amount.
  facture(acte(1, "C", 2500, 3000), "2");
  ASSERT_EQ(fermer(), 0);
  EXPECT_EQ(resume("Tarification", "Total_assure"), "0.00");
}

// The summary's patient key is the beneficiary's text of the card summary, the one the host got
// from the card read and the patient's base file is found by; the rights zone read from the card
// holds no such text.
TEST_F(ClotureFacture, the_patient_key_is_the_card_summarys_beneficiary_text) {
  Octets resume_carte = thelvane::test::depuis_texte(thelvane::test::texte_carte("un_beneficiaire.patient"));
  Octets droits = thelvane::test::zone_carte("un_beneficiaire.zone");
  ZoneCartePatient = {resume_carte.data(), resume_carte.size(), resume_carte.size()};
  ZoneDroitsPatient = {droits.data(), droits.size(), droits.size()};
  char attendu[128] = {};
  ASSERT_GT(TexteBeneficiaire(resume_carte.data(), resume_carte.size(), 0, attendu, sizeof attendu), 0);
  facture(acte(1, "C", 2500, 1750), "2");
  const int32_t r = fermer();
  ZoneCartePatient = {};
  ZoneDroitsPatient = {};
  ASSERT_EQ(r, 0);
  EXPECT_EQ(std::string(attendu).rfind("MARTIN/PAUL/", 0), 0u) << attendu;
  EXPECT_EQ(resume("Facture", "Cle_patient"), attendu);
}

// Each generated ATD is inserted behind its support act and shifts the later acts: every support
// act still gets its own ATD, and the generated acts are not taken for supports.
TEST_F(ClotureFacture, every_dental_support_act_gets_its_atd_behind_it) {
  static std::vector<std::string> examines;
  examines.clear();
  ServicesClotureFacture s = regles_acceptantes();
  s.Acte_DepassementATD = [](int32_t g, int32_t o) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    const std::string code =
        KOB_Find_field(g, o, 4, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0
            ? std::string(reinterpret_cast<const char*>(d), l)
            : std::string();
    examines.push_back(code);
    return code == "SDE" ? 1 : 0;
  };
  s.Acte_GenererATD = [](int64_t f, int32_t g, int32_t o) {
    return Acte_AjouterSecondaire(f, "ATD", 100, g, o, 0);
  };
  ClotureFacture_DefinirServices(s);
  facture(acte(1, "SDE", 3000, 2100) + acte(2, "SDE", 3000, 2100) + acte(3, "SDE", 3000, 2100));
  ASSERT_EQ(fermer(), 0) << (boites().empty() ? "" : boites().back());
  EXPECT_EQ(resume("Prestation", "Code"), "SDE+ATD+SDE+ATD+SDE+ATD");
  EXPECT_EQ(examines, (std::vector<std::string>{"SDE", "ATD", "SDE", "ATD", "SDE", "ATD"}));
}

// A zone without a 1610 act is refused; a closed invoice closes again without a change.
TEST_F(ClotureFacture, refuses_an_invoice_without_act_and_keeps_a_closed_one) {
  facture("1600|1|1620|1\n1620|1|20261215|C|1|100|2500\n");
  EXPECT_EQ(fermer(), 1);
  ASSERT_FALSE(boites().empty());
  EXPECT_EQ(boites().back(), std::string("Erreur utilisateur|") + "Aucun acte enregistré"_w1252.c_str() + "|8");
  facture(acte(1, "C", 2500, 1750) + "1910|1|2500|1750|750||\n");
  const std::string avant = zone();
  EXPECT_EQ(fermer(), 0);
  EXPECT_EQ(zone(), avant);
}

// Without the pricing rules closing stops, and the preparation removes the totals group so
// that the invoice can be closed again; the securing mode and the invoice kind follow the
// profile's letters.
TEST_F(ClotureFacture, preparation_maps_the_letters_and_reopens_a_failed_closing) {
  struct Cas {
    const char* type_fse;
    const char* type_facture;
    char mode, nature;
  } cas[] = {{"M", "F", '1', '1'}, {"i", "d", '0', '2'}, {"T", "2", '2', '3'},
             {"D", "", '4', 'X'},  {"G", "Z", '5', 'X'}, {"S", "", '3', 'X'}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.type_fse);
    ecrire("FSE", "Type", c.type_fse);
    ecrire("Facture", "Type", c.type_facture);
    facture(acte(1, "C", 2500, 1750));
    char ps[64] = {}, lecteur[64] = {}, nature = 0, mode = 0;
    uint8_t* entree = nullptr;
    uint64_t taille = 0;
    ASSERT_EQ(Facture_PreparerFormatage(0, 7, ps, lecteur, &nature, &mode, &entree, &taille), 0);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(nature, c.nature);
    ASSERT_NE(entree, nullptr);
    EXPECT_EQ(thelvane::test::vers_texte(entree, taille), zone());
    Appel_KOB_LibererZoneMem(entree);
  }
  ClotureFacture_DefinirServices(ServicesClotureFacture{});  // the rules not built
  ecrire("FSE", "Type", "S");
  ecrire("Facture", "Type", "");
  facture(acte(1, "C", 2500, 1750));
  char ps[64] = {}, lecteur[64] = {}, nature = 0, mode = 0;
  uint8_t* entree = nullptr;
  uint64_t taille = 0;
  EXPECT_EQ(Facture_PreparerFormatage(0, 7, ps, lecteur, &nature, &mode, &entree, &taille), 1);
  EXPECT_EQ(entree, nullptr);
  EXPECT_EQ(KOB_Struct_exists(1910, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
}

// The same patient with the same acts as the previous invoice is refused, unless the check is
// turned off; with the transposed layout the plain act keys are absent and nothing repeats.
TEST_F(ClotureFacture, a_repeated_invoice_is_refused_unless_the_check_is_off) {
  const std::string index = dossier_ / "FSE/File000000041.hif";
  thelvane::test::ecrire_fichier(index,
                                 "[Prestation]\nDate=15/12/26\nCode=C\nQuantite=1\nCoefficient=1\n"
                                 "Numero_dent=0\nCode_CCAM=N\xE9" "ant\nCode_affine=0\n");
  struct Cas {
    const char* verif;
    const char* transpose;
    int32_t attendu;
  } cas[] = {{"O", "N", 1}, {"N", "N", 0}, {"O", "O", 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.verif) + c.transpose);
    ecrire(Ini_SectionParametres(), "Verif_FSE", c.verif);
    ecrire(Ini_SectionParametres(), "Flux_transpose", c.transpose);
    boites().clear();
    facture(acte(1, "C", 2500, 1750));
    EXPECT_EQ(fermer(), c.attendu);
    if (c.attendu == 1) {
      ASSERT_FALSE(boites().empty());
      EXPECT_EQ(boites().back(), std::string("Facture non inscrite|") +
                                     "Double saisie détectée pour le même patient et les mêmes actes"_w1252.c_str() +
                                     "|8");
    }
    if (std::string(c.transpose) == "O") {
      EXPECT_EQ(resume("Prestation_1", "Code"), "C");
    }
  }
}

// A prescriber number of nine characters is sent on eight, its second character 'A' as '1'.
TEST_F(ClotureFacture, the_prescriber_number_is_cut_and_recoded) {
  facture(acte(1, "C", 2500, 1750), "0", "1210|01\n1211|2A1234567|1|20261201\n");
  ASSERT_EQ(fermer(), 0);
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(KOB_Find_field(1211, 1, 1, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l), 1);
  EXPECT_EQ(std::string(d, d + l), "21123456");
  EXPECT_EQ(KOB_Struct_exists(1210, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  EXPECT_EQ(resume("Prescription", "Numero"), "2A1234567");
}

}  // namespace

namespace {

// Kind 2 without a reimbursable act is formed as kind D; a terminal whose installed versions
// cannot handle DRE refuses kind D, one that has both kinds only warns.
TEST_F(ClotureFacture, the_invoice_kind_follows_the_acts_and_the_terminals) {
  struct Cas {
    const char* nom;
    const char* type_fse;
    const char* type_facture;
    const char* qualificatif;
    const char* versions;
    int32_t attendu;
    char nature;
    const char* boite;  // the last box shown, title first
    const char* signalement;
  } cas[] = {
      {"kind 2, no reimbursable act", "S", "2", "N", "", 0, '2', "", ""},
      {"kind 2, a reimbursable act", "S", "2", "", "", 0, '3', "", ""},
      {"terminal without DRE", "T", "D", "", "131", 1, '2',
       "Erreur utilisateur|Type de TLA installé non capable du traitement des DRE|8", ""},
      {"terminals of both kinds", "T", "D", "", "131+140", 0, '2', "",
       "Avertissement|Il existe sur le poste des TLA non capables du traitement des DRE"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    boites().clear();
    essai_praticiens::signalements().clear();
    ecrire("FSE", "Type", c.type_fse);
    ecrire("Facture", "Type", c.type_facture);
    ecrire("TLA", "Versions", c.versions);
    std::string a = acte(1, "C", 2500, 1750);
    if (*c.qualificatif != '\0') a.replace(a.find("|2500||100"), 10, std::string("|2500|") + c.qualificatif + "|100");
    facture(a);
    char ps[64] = {}, lecteur[64] = {}, nature = 0, mode = 0;
    uint8_t* entree = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(Facture_PreparerFormatage(0, 7, ps, lecteur, &nature, &mode, &entree, &taille), c.attendu);
    if (entree != nullptr) Appel_KOB_LibererZoneMem(entree);
    EXPECT_EQ(nature, c.nature);
    if (*c.boite != '\0') {
      ASSERT_FALSE(boites().empty());
      EXPECT_EQ(boites().back(), thelvane::test::utf8_vers_w1252(c.boite));
    }
    if (*c.signalement != '\0') {
      ASSERT_FALSE(essai_praticiens::signalements().empty());
      EXPECT_EQ(essai_praticiens::signalements().back(), thelvane::test::utf8_vers_w1252(c.signalement));
    }
  }
}

}  // namespace

namespace {

// The whole summary file of a two-act illness invoice, in both layouts: invoice keys, the act
// keys in act order (a list per key, or one numbered section per act; an act value that is
// empty adds nothing to a list) and the totals. Act 1 is a home visit on a Sunday under a long
// illness (1820 field 2 "4") with a prior agreement; act 2 has none of these.
const char* const kResumeListe = R"([Facture]
Date=15/12/2026
Numero=000000042
[Beneficiaire]
Numero_individuel=1
Cle_individuel=4
Date_de_naissance=17/03/1985
Rang_gemellaire=1
[Assure]
Numero=185017512345
Cle=22
[Assurance]
Nature=10
Date=01/12/2026
[Remboursement]
Tiers_payant_partie_obligatoire=O
Tiers_payant_partie_complementaire=N
[Prestation]
Date=15/12/26+15/12/26
Quantite=1+1
Code=C+V
Coefficient=1+1
Code_CCAM=Néant+Néant
Code_compl_CCAM=10+10
Modificateurs_CCAM=Néant+Néant
Code_suppl_CCAM=Néant+Néant
Code_affine=0+0
Montant_honoraires=25.00+30.00
Qualificatif_depense=Néant+Néant
Domicile=O+N
D_JF=O+N
Nuit=N+N
Urgence=N+N
Exoneration=Néant+Néant
ALD=O+N
Numero_dent=0+0
DEP=O+N
Code_accord_DEP=1+0
Date_DEP=30/11/2026+01/01/00
[Tarification]
Taux=70+70
Exoneration=4
Montant_honoraires=25.00+30.00
Base_remboursement=25.00+30.00
Total_honoraires=55.00
Montant_remboursable_AMO=17.50+21.00
Total_AMO=38.50
Total_assure=16.50)";
const char* const kResumeTranspose = R"([Facture]
Date=15/12/2026
Numero=000000042
[Beneficiaire]
Numero_individuel=1
Cle_individuel=4
Date_de_naissance=17/03/1985
Rang_gemellaire=1
[Assure]
Numero=185017512345
Cle=22
[Assurance]
Nature=10
Date=01/12/2026
[Remboursement]
Tiers_payant_partie_obligatoire=O
Tiers_payant_partie_complementaire=N
[Prestation_1]
Date=15/12/26
Quantite=1
Code=C
Coefficient=1
Code_CCAM=Néant
Code_compl_CCAM=10
Modificateurs_CCAM=Néant
Code_suppl_CCAM=Néant
Code_affine=0
Montant_honoraires=25.00
Qualificatif_depense=Néant
Domicile=O
D_JF=O
Nuit=N
Urgence=N
Exoneration=Néant
ALD=O
Numero_dent=0
DEP=O
Code_accord_DEP=1
Date_DEP=30/11/2026
[Prestation_2]
Date=15/12/26
Quantite=1
Code=V
Coefficient=1
Code_CCAM=Néant
Code_compl_CCAM=10
Modificateurs_CCAM=Néant
Code_suppl_CCAM=Néant
Code_affine=0
Montant_honoraires=30.00
Qualificatif_depense=Néant
Domicile=N
D_JF=N
Nuit=N
Urgence=N
Exoneration=Néant
ALD=N
Numero_dent=0
DEP=N
Code_accord_DEP=0
Date_DEP=01/01/00
[Tarification_1]
Taux=70
Exoneration=4
Montant_honoraires=25.00
Base_remboursement=25.00
Montant_remboursable_AMO=17.50
[Tarification_2]
Taux=70
Montant_honoraires=30.00
Base_remboursement=30.00
Montant_remboursable_AMO=21.00
[Tarification]
Total_honoraires=55.00
Total_AMO=38.50
Total_assure=16.50)";

TEST_F(ClotureFacture, the_summary_file_in_both_layouts) {
  std::string a1 = acte(1, "C", 2500, 1750), a2 = acte(2, "V", 3000, 2100);
  a1.replace(a1.find("|202612150000|0|C||"), 19, "|202612150000|1|C|F|");
  const std::string groupes = "1130||185017512345|22|19850317|1|01|0601\n1160|1|4\n1511|20261201\n";
  for (const auto& [transpose, attendu] : {std::pair{"N", kResumeListe}, std::pair{"O", kResumeTranspose}}) {
    SCOPED_TRACE(transpose);
    ecrire(Ini_SectionParametres(), "Flux_transpose", transpose);
    facture(a1 + "1820|1|4\n1840|1|1|20261130\n" + a2, "2", groupes);
    ASSERT_EQ(fermer(), 0) << (boites().empty() ? "" : boites().back());
    std::string texte = fichier(interface("Facture.par"));
    std::erase(texte, '\r');
    EXPECT_EQ(texte, thelvane::test::utf8_vers_w1252(attendu));
  }
}

}  // namespace
