#include "predicats_regles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controle_ccam.h"
#include "rapport_regles.h"
#include "rapport_regles_essai_test.h"

namespace {

using essai_regles::EssaiRegles;
using essai_regles::monde;
using essai_regles::vers_w1252;
using thelvane::test::GroupeEssai;

// One act line of the test invoices (group 1610 unless said).
struct ActeEssai {
  std::string code;
  std::string date = "202401080000";  // a Monday
  std::string jour;                    // surcharge letter
  std::string honoraires = "2500";
  std::string qualificatif;
  std::string coefficient = "100";
  std::string quantite = "1";
  std::string domicile = "0";
  int32_t groupe = 1610;
  std::vector<GroupeEssai> bloc;
  std::string prevention = "0";  // field 7 of the index entry
};

// The invoice head.
struct Entete {
  std::string drapeaux = "0";
  std::string tiers_payant = "1";
  std::string specialite = "01";
  std::string convention = "1";
  std::string zone_ik = "00";
  std::string date_facture = "202401150000";
  std::string naissance = "19800101";
  std::string qualite = "00";
  std::vector<GroupeEssai> groupes;  // prescribers, natures of insurance
};

class PredicatsRegles : public EssaiRegles {
 protected:
  std::vector<std::string> tables() const override {
    return {"TableRa", "Table7", "Table12", "Table12b", "Table2p", "Table1", "Table2",
            "Tabcodop", "Tabcodau", "Feries", "Specialx", "Tabcodtr"};
  }
  void SetUp() override {
    EssaiRegles::SetUp();
    EtatRegles() = 0;
  }
  void TearDown() override {
    EtatRegles() = 0;
    EssaiRegles::TearDown();
  }
  void table(const std::string& nom, const std::string& lignes) {
    thelvane::test::ecrire_fichier(dossier_ / ("Tables/" + nom + ".tab"),
                                   nom + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }
  // Lays the invoice into ZoneFacture.
  void poser(const Entete& e, const std::vector<ActeEssai>& actes) {
    std::vector<GroupeEssai> g{
        {1100, {"0", e.drapeaux, "", e.tiers_payant, "", "", "", "", "", ""}},
        {1110, {"000000001", "", e.date_facture, "", "", ""}},
        {1120, {"123456789", "", "", "", e.convention, e.specialite, "10", e.zone_ik, "0"}},
        {1130, {"1", "1800275123456", "", e.naissance, "1", e.qualite}},
        {1310, {"01", "751", "0751"}}};
    g.insert(g.end(), e.groupes.begin(), e.groupes.end());
    int32_t n = 0;
    int32_t occurrences[3] = {0, 0, 0};
    for (const ActeEssai& a : actes) {
      ++n;
      const int32_t k = a.groupe == 1610 ? 0 : a.groupe == 1620 ? 1 : 2;
      const std::string num = std::to_string(n), occ = std::to_string(++occurrences[k]);
      g.push_back({1600, {num, std::to_string(a.groupe), occ, "", "", "", a.prevention, "", "1",
                          "", "", ""}});
      if (a.groupe == 1610)
        g.push_back({1610, {num, a.date, a.domicile, a.code, a.jour, a.honoraires, a.qualificatif,
                            a.coefficient, a.quantite, "0", "", "", "", "", "", ""}});
      else
        g.push_back({static_cast<uint16_t>(a.groupe),
                     {num, a.date, a.code, a.honoraires, a.quantite, "", "", "", "", "", "", ""}});
      g.insert(g.end(), a.bloc.begin(), a.bloc.end());
    }
    facture(g);
  }
  // The predicate on the last act of the invoice.
  int32_t dernier(PredicatRegle p, const std::vector<ActeEssai>& actes, const Entete& e = {}) {
    poser(e, actes);
    const ActeEssai& a = actes.back();
    int32_t occurrence = 0;
    for (const ActeEssai& b : actes) occurrence += b.groupe == a.groupe;
    return p(a.groupe, occurrence, static_cast<int32_t>(actes.size()), ZoneFacture.donnees,
             ZoneFacture.utilise);
  }
};

TEST_F(PredicatsRegles, sunday_and_holiday_surcharge_by_the_day_and_the_speciality) {
  struct Cas {
    const char* date;
    const char* specialite;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"202401070000", "01", 1}, {"202401070000", "19", 1},  // Sunday
      {"202401060000", "01", 1}, {"202401060000", "19", 0},  // Saturday
      {"202401060000", "29", 0}, {"202401060000", "36", 0}, {"202401060000", "18", 1},
      {"202401080000", "01", 0},                             // Monday
      {"202601010000", "19", 1}, {"202607140000", "19", 1},  // holidays of either line
      {"202402300000", "01", 0},                             // no such day
  };
  for (const Cas& c : cas) {
    ActeEssai a{"C"};
    a.date = c.date;
    a.jour = "F";
    Entete e;
    e.specialite = c.specialite;
    EXPECT_EQ(dernier(Acte_DimancheFerie, {a}, e), c.attendu) << c.date << " " << c.specialite;
  }
  // Without the letter F, any day passes.
  ActeEssai a{"C"};
  a.date = "202401080000";
  EXPECT_EQ(dernier(Acte_DimancheFerie, {a}), 1);
}

TEST_F(PredicatsRegles, kfa_and_kfb_weigh_the_greatest_earlier_kc) {
  const auto kc = [](const char* coefficient) {
    ActeEssai a{"KC"};
    a.coefficient = coefficient;
    return a;
  };
  struct Cas {
    std::vector<ActeEssai> actes;
    const char* forfait;
    int32_t attendu;
  };
  ActeEssai kfa_autre_jour{"KFA"};
  kfa_autre_jour.date = "202401090000";
  const Cas cas[] = {
      {{kc("4000"), kc("12500")}, "KFA", 0},
      {{kc("4000"), kc("12500")}, "KFB", 1},
      {{kc("4000"), kc("8000")}, "KFA", 1},
      {{kc("4000"), kc("8000")}, "KFB", 0},
      {{kc("4000")}, "KFA", 0},
      {{kc("8000"), kfa_autre_jour}, "KFA", 0},  // another forfait on another day
      {{}, "KFB", 0},
  };
  for (const Cas& c : cas) {
    std::vector<ActeEssai> actes = c.actes;
    actes.push_back(ActeEssai{c.forfait});
    EXPECT_EQ(dernier(Acte_ForfaitsKFAKFB, actes), c.attendu) << c.forfait << " after " << c.actes.size();
  }
  EXPECT_EQ(dernier(Acte_ForfaitsKFAKFB, {kc("4000"), ActeEssai{"C"}}), 1);
}

TEST_F(PredicatsRegles, age_limits_count_the_started_months_of_life) {
  // Born 15 March 2010, treated 15 March 2012: the 25th month of life.
  Entete e;
  e.naissance = "20100315";
  struct Cas {
    const char* code;
    const char* date;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"RA2", "201203150000", 0}, {"RA3", "201203150000", 1}, {"RA2", "201203140000", 1},
      {"RA4", "201203150000", 0}, {"RAN", "201203150000", 1}, {"C", "201203150000", 1},
  };
  for (const Cas& c : cas) {
    ActeEssai a{c.code};
    a.date = c.date;
    EXPECT_EQ(dernier(Acte_AgeTableRa, {a}, e), c.attendu) << c.code << " " << c.date;
  }
  ActeEssai a{"C"};
  a.date = "201203150000";
  poser(e, {a});
  EXPECT_EQ(Acte_AgeMois(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 25);
  // The maternity table counts from the maternity date instead, when it has the code.
  table("TableRam", "C,0;1\r\n");
  e.groupes = {{1512, {"20110301"}}};
  poser(e, {a});
  EXPECT_EQ(Acte_MoisMaternite(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 13);
  EXPECT_EQ(Acte_AgeTableRa(1610, 1, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
}

TEST_F(PredicatsRegles, expense_qualifiers_read_their_column_of_table7) {
  struct Cas {
    const char* qualificatif;
    int32_t attendu;
  };
  for (const Cas& c : {Cas{"Z", 1}, Cas{"D", 1}, Cas{"N", 1}, Cas{"G", 0}, Cas{"E", 0},
                       Cas{"C", 0}, Cas{"I", 1}, Cas{"", 1}}) {
    ActeEssai a{"Q7"};
    a.qualificatif = c.qualificatif;
    EXPECT_EQ(dernier(Acte_QualificatifTable7, {a}), c.attendu) << c.qualificatif;
  }
  // A code Table7 lacks fails for any qualifier.
  ActeEssai a{"C"};
  a.qualificatif = "D";
  EXPECT_EQ(dernier(Acte_QualificatifTable7, {a}), 0);
}

// Each predicate against a one- or two-act invoice: the cases that pass and those that fail.
TEST_F(PredicatsRegles, truth_table_of_the_act_and_invoice_predicates) {
  const auto acte = [](const char* code, auto reglage) {
    ActeEssai a{code};
    reglage(a);
    return a;
  };
  const auto rien = [](ActeEssai&) {};
  const Entete base;
  Entete cmu = base;
  cmu.drapeaux = "1";
  Entete ame = base;
  ame.drapeaux = "128";
  Entete at = base;
  at.groupes = {{1513, {"20240110", "", ""}}};
  Entete prescription = base;
  prescription.groupes = {{1211, {"12345678", "", "20240109"}}};
  Entete ik = base;
  ik.zone_ik = "01";
  Entete infirmier = base;
  infirmier.specialite = "24";
  Entete pr = base;
  pr.specialite = "21";
  struct Cas {
    const char* nom;
    PredicatRegle p;
    std::vector<ActeEssai> actes;
    Entete e;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"code fin PR", Acte_CodeFin, {acte("CCX", rien)}, pr, 0},
      {"code fin nurse", Acte_CodeFin, {acte("CCX", rien)}, infirmier, 1},
      {"automatic", Acte_CodeAutomatique, {acte("DDT", rien)}, base, 0},
      {"table2", Acte_SpecialiteTable2, {acte("K", rien)}, base, 1},
      {"table2 other", Acte_SpecialiteTable2, {acte("C", rien)}, pr, 0},
      {"table1", Acte_CodeTable1, {acte("C", rien)}, base, 1},
      {"table1 unknown", Acte_CodeTable1, {acte("XYZ", rien)}, base, 0},
      {"user code", Acte_CodeUtilisateurForce, {acte("USR", rien)}, base, 1},
      {"not user code", Acte_CodeUtilisateurForce, {acte("C", rien)}, base, 0},
      {"coef 0", Acte_CoefficientQuantite, {acte("C", [](ActeEssai& a) { a.coefficient = "0"; })}, base, 0},
      {"qty 0", Acte_CoefficientQuantite, {acte("C", [](ActeEssai& a) { a.quantite = "0"; })}, base, 0},
      {"coef ok", Acte_CoefficientQuantite, {acte("C", rien)}, base, 1},
      {"ccam coef", Acte_CoefficientCCAM, {acte("C", [](ActeEssai& a) { a.coefficient = "150"; })}, base, 0},
      {"ccam qty", Acte_CoefficientCCAM, {acte("C", [](ActeEssai& a) { a.quantite = "2"; })}, base, 0},
      {"free with fee", Acte_HonorairesGratuit, {acte("C", [](ActeEssai& a) { a.qualificatif = "G"; })}, base, 0},
      {"free", Acte_HonorairesGratuit,
       {acte("C", [](ActeEssai& a) { a.qualificatif = "G"; a.honoraires = "0"; })}, base, 1},
      {"AME N", Acte_QualificatifAME, {acte("C", [](ActeEssai& a) { a.qualificatif = "N"; })}, ame, 1},
      {"AME empty", Acte_QualificatifAME, {acte("C", rien)}, ame, 0},
      {"AME D", Acte_QualificatifAME, {acte("C", [](ActeEssai& a) { a.qualificatif = "D"; })}, ame, 0},
      {"no AME", Acte_QualificatifAME, {acte("C", [](ActeEssai& a) { a.qualificatif = "D"; })}, base, 1},
      {"HN D", Acte_QualificatifHN, {acte("HN", [](ActeEssai& a) { a.qualificatif = "D"; })}, base, 0},
      {"HN N", Acte_QualificatifHN, {acte("HN", [](ActeEssai& a) { a.qualificatif = "N"; })}, base, 1},
      {"HN fee 0", Acte_HonorairesHN, {acte("HN", [](ActeEssai& a) { a.honoraires = "0"; })}, base, 0},
      {"CMU M", Acte_QualificatifCMU, {acte("C", [](ActeEssai& a) { a.qualificatif = "M"; })}, cmu, 0},
      {"CMU E", Acte_QualificatifCMU, {acte("C", [](ActeEssai& a) { a.qualificatif = "E"; })}, cmu, 1},
      {"dental N", Acte_QualificatifForfaitDentaire, {acte("XYZ", [](ActeEssai& a) { a.qualificatif = "N"; })}, base, 1},
      {"dental D", Acte_QualificatifForfaitDentaire, {acte("XYZ", [](ActeEssai& a) { a.qualificatif = "D"; })}, base, 0},
      {"refused DEP", Acte_QualificatifRefusDEP,
       {acte("C", [](ActeEssai& a) { a.qualificatif = "D"; a.bloc = {{1840, {"1", "9", "20240101"}}}; })}, base, 0},
      {"refused DEP N", Acte_QualificatifRefusDEP,
       {acte("C", [](ActeEssai& a) { a.qualificatif = "N"; a.bloc = {{1840, {"1", "9", "20240101"}}}; })}, base, 1},
      {"prevention", Acte_MajorationPrevention,
       {acte("C", [](ActeEssai& a) { a.jour = "N"; a.prevention = "7"; })}, base, 0},
      {"MD after F", Acte_MDFerie, {acte("C", [](ActeEssai& a) { a.jour = "F"; }), acte("MD", rien)}, base, 0},
      {"MD after N", Acte_MDFerie, {acte("C", [](ActeEssai& a) { a.jour = "N"; }), acte("MD", rien)}, base, 1},
      {"MTC KCC", Acte_MTCKCC, {acte("KCC", [](ActeEssai& a) { a.coefficient = "200"; }), acte("MTC", rien)}, base, 0},
      {"MTC KCC equal", Acte_MTCKCC, {acte("KCC", rien), acte("MTC", rien)}, base, 1},
      {"DE after CS", Acte_MajorationDE, {acte("CS", [](ActeEssai& a) { a.qualificatif = "E"; }), acte("MPC", rien)}, base, 0},
      {"ATL", Acte_ATL, {acte("ATL", rien)}, base, 0},
      {"ATL at work", Acte_ATL, {acte("ATL", rien)}, at, 1},
      {"nature none", Acte_NatureTable4, {acte("C", rien)}, base, 0},
      {"IK zone 0", Acte_ZoneIK, {acte("C", rien), acte("IK", [](ActeEssai& a) { a.groupe = 1630; })}, base, 0},
      {"IK zone 1", Acte_ZoneIK, {acte("C", rien), acte("IK", [](ActeEssai& a) { a.groupe = 1630; })}, ik, 1},
      {"travel first", Acte_DeplacementPrestation, {acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 0},
      {"travel at home", Acte_DeplacementLieu,
       {acte("C", [](ActeEssai& a) { a.domicile = "1"; }), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 1},
      {"travel not home", Acte_DeplacementLieu, {acte("C", rien), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 0},
      {"1620 after 1630", Acte_OrdreDeplacement,
       {acte("IK", [](ActeEssai& a) { a.groupe = 1630; }), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 0},
      {"1620 twice", Acte_DeplacementRedondant,
       {acte("ID", [](ActeEssai& a) { a.groupe = 1620; }), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 0},
      {"1620 after 1610", Acte_DeplacementRedondant, {acte("C", rien), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 1},
      {"born after", Acte_DateNaissance, {acte("C", [](ActeEssai& a) { a.date = "197912310000"; })}, base, 0},
      {"after invoice", Acte_DateFacture, {acte("C", [](ActeEssai& a) { a.date = "202401160000"; })}, base, 0},
      {"before prescription", Acte_DatePrescription, {acte("C", [](ActeEssai& a) { a.date = "202401080000"; })}, prescription, 0},
      {"after prescription", Acte_DatePrescription, {acte("C", [](ActeEssai& a) { a.date = "202401090000"; })}, prescription, 1},
      {"no date", Acte_DatePrescription, {acte("C", [](ActeEssai& a) { a.date.clear(); })}, base, 0},
      {"chronology", Acte_ChronologieDates, {acte("C", rien), acte("C", [](ActeEssai& a) { a.date = "202401070000"; })}, base, 0},
      {"chronology ok", Acte_ChronologieDates, {acte("C", rien), acte("C", rien)}, base, 1},
      {"too old", Acte_DateAncienne, {acte("C", [](ActeEssai& a) { a.date = "202101010000"; })}, base, 0},
      {"before accident", Acte_DateAT, {acte("C", [](ActeEssai& a) { a.date = "202401090000"; })}, at, 0},
      {"after accident", Acte_DateAT, {acte("C", [](ActeEssai& a) { a.date = "202401100000"; })}, at, 1},
      {"prescriber", Facture_PrescriptionPresente, {acte("C", rien)}, prescription, 1},
      {"no prescriber", Facture_PrescriptionPresente, {acte("C", rien)}, base, 0},
      {"prescriber key absent", Facture_ClePrescripteur, {acte("C", rien)}, prescription, 0},
  };
  for (const Cas& c : cas) EXPECT_EQ(dernier(c.p, c.actes, c.e), c.attendu) << c.nom;
  // Passing the dental flat-fee qualifier clears the wrong-CMU-qualifier bit.
  EtatRegles() = kEtatReglesQualificatifCMU;
  ActeEssai dentaire{"XYZ"};
  dentaire.qualificatif = "N";
  EXPECT_EQ(dernier(Acte_QualificatifForfaitDentaire, {dentaire}), 1);
  EXPECT_EQ(EtatRegles() & kEtatReglesQualificatifCMU, 0);
}

TEST_F(PredicatsRegles, luhn_keys_of_the_prescriber_and_the_accident_number) {
  // 12345674: the Luhn digit of 1234567 is 4.
  struct Cas {
    std::vector<GroupeEssai> groupes;
    PredicatRegle p;
    int32_t attendu;
  };
  const Cas cas[] = {
      {{{1211, {"1234567", "4", "20240101"}}}, Facture_ClePrescripteur, 1},
      {{{1211, {"1234567", "5", "20240101"}}}, Facture_ClePrescripteur, 0},
      {{{1211, {"1234567", "5", "20240101"}}, {1213, {"1234567", "4"}}}, Facture_ClePrescripteur, 1},
      {{{1513, {"20240101", "1234567", "4"}}}, Facture_CleNumeroAT, 1},
      {{{1513, {"20240101", "1234567", "3"}}}, Facture_CleNumeroAT, 0},
      {{{1513, {"", "1234567", "4"}}}, Facture_DateNumeroAT, 1},  // régime 01 with a number
      {{{1513, {"", "", ""}}}, Facture_DateNumeroAT, 0},
      {{{1512, {""}}}, Facture_DateMaternite, 0},
      {{{1512, {"20240101"}}}, Facture_DateMaternite, 1},
  };
  for (const Cas& c : cas) {
    Entete e;
    e.groupes = c.groupes;
    EXPECT_EQ(dernier(c.p, {ActeEssai{"C"}}, e), c.attendu) << c.groupes.front().first;
  }
}

TEST_F(PredicatsRegles, associations_warn_with_the_list_and_the_act_number) {
  // PFD must follow SPR or PAM (Table12).
  ActeEssai spr{"SPR"};
  EXPECT_EQ(dernier(Acte_AssociationsObligatoires, {spr, ActeEssai{"PFD"}}), 1);
  EXPECT_EQ(dernier(Acte_AssociationsObligatoires, {ActeEssai{"C"}, ActeEssai{"PFD"}}), 0);
  const std::string obligatoire = garder_erreurs();
  // ZA may not follow ZC of coefficient 200 (Table12b); ZC of 100 is fine.
  ActeEssai zc{"ZC"};
  zc.coefficient = "200";
  EXPECT_EQ(dernier(Acte_AssociationsInterdites, {zc, ActeEssai{"ZA"}}), 0);
  const std::string interdite = garder_erreurs();
  zc.coefficient = "100";
  EXPECT_EQ(dernier(Acte_AssociationsInterdites, {zc, ActeEssai{"ZA"}}), 1);
  // The key code&coefficient: ZD of 150 after ZB.
  ActeEssai zd{"ZD"};
  zd.coefficient = "150";
  EXPECT_EQ(dernier(Acte_AssociationsInterdites, {ActeEssai{"ZB"}, zd}), 0);
  garder_erreurs();
  // In automatic definition nothing is recorded.
  monde().mode = kInteractionAutomatique;
  EXPECT_EQ(dernier(Acte_AssociationsObligatoires, {ActeEssai{"C"}, ActeEssai{"PFD"}}), 0);
  const std::string automatique = garder_erreurs();

  const auto lus = relire({obligatoire, interdite, automatique});
  EXPECT_EQ(signalements(lus[0]),
            "L'acte PFD doit être associé aux actes (ou codes de regroupement CCAM) suivants : "
            "SPR-PAM [2]");
  EXPECT_EQ(signalements(lus[1]),
            "L'acte ZA est incompatible avec les actes (ou codes de regroupement CCAM) suivants : "
            "ZB-ZC 200 [2]");
  EXPECT_EQ(signalements(lus[2]), "");
  ASSERT_EQ(monde().boites.size(), 3u);
  EXPECT_EQ(monde().boites[0].titre, "Associations obligatoires d'actes");
  EXPECT_EQ(monde().boites[1].titre, vers_w1252("Associations d'actes non autorisées"));
}

TEST_F(PredicatsRegles, tiers_payant_warnings_by_scheme_and_act) {
  struct Cas {
    const char* nom;
    PredicatRegle p;
    const char* code;
    std::string drapeaux, tiers_payant;
    bool accident;
    int32_t attendu;
    const char* titre;  // the warning's, empty for none
  };
  const Cas cas[] = {
      {"CMU-C without TP", Acte_TiersPayantCoordonne, "C", "1", "1", false, 1, "Bénéficiaire en CMU-C"},
      {"CMU-C in TP", Acte_TiersPayantCoordonne, "C", "1", "3", false, 1, ""},
      {"accident without TP", Acte_TiersPayantCoordonne, "C", "0", "1", true, 0, ""},
      {"accident in TP", Acte_TiersPayantCoordonne, "C", "0", "2", true, 1, ""},
      {"ACS optics", Acte_TiersPayantCoordonne, "OPY", "8192", "3", false, 0, "Bénéficiaire en TPi ACS"},
      {"ACS classic", Acte_TiersPayantCoordonne, "OPY", "73728", "3", false, 1, ""},
      {"ACS TP 4", Acte_TiersPayantCoordonne, "C", "8192", "4", false, 1, "Bénéficiaire en TPi ACS"},
      {"Table2p", Acte_TiersPayantTable2p, "TPA", "0", "1", false, 1,
       "Acte normalement associé au contexte de tiers-payant"},
      {"Table2p in TP", Acte_TiersPayantTable2p, "TPA", "0", "2", false, 1, ""},
      {"Table2p 0", Acte_TiersPayantTable2p, "TPB", "0", "1", false, 1, ""},
  };
  std::vector<std::string> fichiers;
  for (const Cas& c : cas) {
    Entete e;
    e.drapeaux = c.drapeaux;
    e.tiers_payant = c.tiers_payant;
    if (c.accident) e.groupes = {{1513, {"20240101", "", ""}}};
    monde().boites.clear();
    EXPECT_EQ(dernier(c.p, {ActeEssai{c.code}}, e), c.attendu) << c.nom;
    if (*c.titre == '\0') {
      EXPECT_TRUE(monde().boites.empty()) << c.nom;
    } else {
      ASSERT_FALSE(monde().boites.empty()) << c.nom;
      EXPECT_EQ(monde().boites.back().titre, vers_w1252(c.titre)) << c.nom;
    }
    fichiers.push_back(garder_erreurs());
  }
  const auto lus = relire(fichiers);
  EXPECT_EQ(signalements(lus[0]), "Tiers-payant AMO et/ou AMC non sélectionné");
  EXPECT_EQ(signalements(lus[4]),
            "Acte d'optique ou d'audioprohèse ne pouvant être géré en TP coordonné");
  // A stop asked after the warning makes the Table2p rule fail; automatic definition records
  // nothing.
  Entete e;
  monde().mode = kInteractionAutomatique;
  EXPECT_EQ(dernier(Acte_TiersPayantTable2p, {ActeEssai{"TPA"}}, e), 1);
  EXPECT_EQ(signalements(), "");
}

}  // namespace
