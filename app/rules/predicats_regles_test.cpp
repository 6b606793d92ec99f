/*
 * Checks the rule predicates one at a time against small invoices built in memory, comparing the
 * int32_t each returns, 1 for a pass and 0 for a refusal, with an expected value. A test describes
 * an invoice head and a list of acts; the fixture turns both into numbered groups laid in
 * ZoneFacture, and the predicate then reads that zone. Rule tables are files in the test folder,
 * so a table has to be written before the predicate that reads it runs. Warnings, message boxes,
 * the interaction mode and the EtatRegles() bits are shared state that outlives a single call,
 * which is why several tests clear or collect them between checks.
 */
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
  ActeEssai(std::string c) : code(std::move(c)) {}  // NOLINT: built from its code alone
  std::string code;
  std::string date = "202401080000";  // a Monday
  // The cases use "F" for Sunday and holidays, "N" for night and "U" for urgency; empty means no
  // surcharge is claimed.
  std::string jour;                    // surcharge letter
  // Cents, so the default is 25.00, exactly the tariff the fee test expects for C.
  std::string honoraires = "2500";
  std::string qualificatif;
  std::string coefficient = "100";
  std::string quantite = "1";
  std::string domicile = "0";
  std::string nombre = "0";  // count of refined codes 1710 in the block
  // Selects the field layout used by poser: 1610 has its own, while 1620 and 1630 share a shorter
  // one that drops jour, domicile, qualificatif, coefficient and nombre.
  int32_t groupe = 1610;
  // Extra groups written straight after this act's own group, which ties them to it by position.
  std::vector<GroupeEssai> bloc;
  std::string prevention = "0";  // field 7 of the index entry
};

// An act of this code with the settings of `reglage`.
template <class Reglage>
ActeEssai acte(const char* code, Reglage reglage) {
  // The act starts from the defaults and is passed by reference, so a table row spells out just
  // the fields in which it differs.
  ActeEssai a{code};
  reglage(a);
  return a;
}
// The setting that changes nothing, for rows where the code alone matters.
void rien(ActeEssai&) {}

// The invoice head.
struct Entete {
  // Decimal text of a bit set: the cases use 1 for CMU, 128 for AME and 8192 for ACS, and values
  // add up when several bits are wanted.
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

// Fixture that turns Entete and ActeEssai values into an invoice and runs a predicate on it. The
// test folder, the simulated world and the writing of the zone come from EssaiRegles.
class PredicatsRegles : public EssaiRegles {
 protected:
  // Tables wanted by the whole suite. Others, such as Table4 or TableCMU, are written by the tests
  // that need them, so their absence elsewhere is part of what those other tests see.
  std::vector<std::string> tables() const override {
    return {"TableRa", "Table7", "Table12", "Table12b", "Table2p", "Table1", "Table2",
            "Tabcodop", "Tabcodau", "Feries", "Specialx", "Tabcodtr"};
  }
  void SetUp() override {
    EssaiRegles::SetUp();
    // EtatRegles() hands back a reference to state shared by the predicates, so a bit left by one
    // test would otherwise reach the next.
    EtatRegles() = 0;
  }
  void TearDown() override {
    EtatRegles() = 0;
    EssaiRegles::TearDown();
  }
  // Wraps the rows in the name, version and #DEBUT/#FIN lines of a table file. Each row passed in
  // must carry its own \r\n, the last one too, otherwise #FIN would be glued to it.
  void table(const std::string& nom, const std::string& lignes) {
    thelvane::test::ecrire_fichier(dossier_ / ("Tables/" + nom + ".tab"),
                                   nom + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }
  // Lays the invoice into ZoneFacture.
  void poser(const Entete& e, const std::vector<ActeEssai>& actes) {
    // Each entry is a group number followed by its fields in order, field 1 first. Position is
    // everything: zone_ik is field 8 of group 1120 and naissance field 4 of 1130, so an empty
    // string has to stay in place to keep the later fields aligned.
    std::vector<GroupeEssai> g{
        {1100, {"0", e.drapeaux, "", e.tiers_payant, "", "", "", "", "", ""}},
        {1110, {"000000001", "", e.date_facture, "", "", ""}},
        {1120, {"123456789", "", "", "", e.convention, e.specialite, "10", e.zone_ik, "0"}},
        {1130, {"1", "1800275123456", "", e.naissance, "1", e.qualite}},
        {1310, {"01", "751", "0751"}}};
    // The optional head groups go in before the first 1600, so they stay part of the head and are
    // not taken for the block of an act.
    g.insert(g.end(), e.groupes.begin(), e.groupes.end());
    // Two numberings run side by side: n ranks the acts across the whole invoice, while
    // occurrences counts them within their group. For a C followed by an ID in group 1620, the ID
    // is act 2 but occurrence 1.
    int32_t n = 0;
    int32_t occurrences[3] = {0, 0, 0};
    for (const ActeEssai& a : actes) {
      ++n;
      // 1610 and 1620 have their own counters and anything else falls to the third, which is right
      // while 1630 is the one other group in use. A further act group would need its own slot
      // here.
      const int32_t k = a.groupe == 1610 ? 0 : a.groupe == 1620 ? 1 : 2;
      const std::string num = std::to_string(n), occ = std::to_string(++occurrences[k]);
      // The index entry comes before its act and points to it by group number and occurrence, here
      // fields 2 and 3; these must match the group pushed next.
      g.push_back({1600, {num, std::to_string(a.groupe), occ, "", "", "", a.prevention, "", "1",
                          "", "", ""}});
      // The code is field 4 in group 1610 but field 3 in the travel groups, and the latter have no
      // place for the home flag. That is why the travel cases set domicile on the preceding C and
      // not on the ID.
      if (a.groupe == 1610)
        g.push_back({1610, {num, a.date, a.domicile, a.code, a.jour, a.honoraires, a.qualificatif,
                            a.coefficient, a.quantite, a.nombre, "", "", "", "", "", ""}});
      else
        g.push_back({static_cast<uint16_t>(a.groupe),
                     {num, a.date, a.code, a.honoraires, a.quantite, "", "", "", "", "", "", ""}});
      g.insert(g.end(), a.bloc.begin(), a.bloc.end());
    }
    facture(g);
  }
  // The predicate on the last act of the invoice.
  int32_t dernier(PredicatRegle p, const std::vector<ActeEssai>& actes, const Entete& e = {}) {
    // The zone has to be laid before the call below reads ZoneFacture.donnees and utilise. The
    // list of acts must not be empty, since back() is taken from it.
    poser(e, actes);
    const ActeEssai& a = actes.back();
    int32_t occurrence = 0;
    // Counts the acts sharing the last one's group, itself included, which gives the same
    // occurrence that poser wrote. For C then IK in 1630 the predicate receives group 1630,
    // occurrence 1 and rank 2.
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
  // Saturday 6 January 2024 separates the specialities: 01 and 18 pass while 19, 29 and 36 fail.
  // The two 2026 dates fall on a Thursday and a Tuesday, so they can pass only as holidays. 30
  // February must be refused and not read as some day in March.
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
    // The letter is what brings the day check into play; without it these rows would pass whatever
    // the date.
    a.jour = "F";
    Entete e;
    e.specialite = c.specialite;
    EXPECT_EQ(dernier(Acte_DimancheFerie, {a}, e), c.attendu) << c.date << " " << c.specialite;
  }
  // Without the letter F, any day passes.
  ActeEssai a{"C"};
  // The same Monday is refused for speciality 01 in the table above, so the pass here comes from
  // the missing letter alone.
  a.date = "202401080000";
  EXPECT_EQ(dernier(Acte_DimancheFerie, {a}), 1);
}

// Here 8000 as the greatest KC coefficient suits KFA and not KFB, 12500 the reverse, and 4000 is
// too little for KFA. With no KC at all, KFB fails.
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
  // Dated the day after the act under test, to show that a forfait already on the invoice blocks a
  // second one even across days: KC 8000 alone would have let KFA through.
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
    // The forfait goes last because dernier judges the last act; the acts before it are the
    // context being weighed.
    actes.push_back(ActeEssai{c.forfait});
    EXPECT_EQ(dernier(Acte_ForfaitsKFAKFB, actes), c.attendu) << c.forfait << " after " << c.actes.size();
  }
  // A code other than the two forfaits passes, even after a KC of 4000 that is too low for KFA.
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
  // The boundary is a single day. On 14 March 2012 the patient is still in the 24th month and RA2
  // passes; on the 15th the 25th month starts, RA2 fails and RA3 takes over. C passes at this age
  // as well.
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
  // The predicates below are called directly and not through dernier, so the invoice has to be
  // laid by hand first.
  poser(e, {a});
  // 24 full months have passed on the birthday and the one just started counts too, hence 25.
  EXPECT_EQ(Acte_AgeMois(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 25);
  // The maternity table counts from the maternity date instead, when it has the code.
  table("TableRam", "C,0;1\r\n");
  // From 1 March 2011 to 15 March 2012 there are 12 full months plus one started, hence 13. The
  // head changed, so the invoice must be laid again before the calls.
  e.groupes = {{1512, {"20110301"}}};
  poser(e, {a});
  EXPECT_EQ(Acte_MoisMaternite(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 13);
  // C passed this same rule on the same date earlier in the test; with its TableRam line of 0;1
  // the 13th month is now too late.
  EXPECT_EQ(Acte_AgeTableRa(1610, 1, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
}

TEST_F(PredicatsRegles, expense_qualifiers_read_their_column_of_table7) {
  struct Cas {
    const char* qualificatif;
    int32_t attendu;
  };
  // An empty qualifier passes along with Z, D, N and I, while G, E and C are refused for the code
  // Q7.
  for (const Cas& c : {Cas{"Z", 1}, Cas{"D", 1}, Cas{"N", 1}, Cas{"G", 0}, Cas{"E", 0},
                       Cas{"C", 0}, Cas{"I", 1}, Cas{"", 1}}) {
    ActeEssai a{"Q7"};
    a.qualificatif = c.qualificatif;
    EXPECT_EQ(dernier(Acte_QualificatifTable7, {a}), c.attendu) << c.qualificatif;
  }
  // A code Table7 lacks fails for any qualifier.
  ActeEssai a{"C"};
  // D is accepted for Q7 above, so a refusal here can come only from the code having no line.
  a.qualificatif = "D";
  EXPECT_EQ(dernier(Acte_QualificatifTable7, {a}), 0);
}

// Each predicate against a one- or two-act invoice: the cases that pass and those that fail.
TEST_F(PredicatsRegles, truth_table_of_the_act_and_invoice_predicates) {
  // The neutral head. Those below copy it and change one thing, so when two rows with the same act
  // differ in result, the changed field is the cause.
  const Entete base;
  Entete cmu = base;
  cmu.drapeaux = "1";
  Entete ame = base;
  ame.drapeaux = "128";
  Entete at = base;
  // Accident dated 10 January 2024, the limit for Acte_DateAT: an act on the 9th is refused and
  // one on the 10th itself accepted.
  at.groupes = {{1513, {"20240110", "", ""}}};
  Entete prescription = base;
  // The empty second field is the check key. The prescriber therefore counts as present while
  // Facture_ClePrescripteur still fails. The date, 9 January, is the first day on which an act is
  // accepted.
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
  // In rows with several acts the last is the one judged and the earlier ones set the scene: MTC
  // at 100 fails after a KCC at 200 but passes after a KCC at 100. The date rows lean on the
  // defaults of Entete, so an act on 16 January 2024 falls one day after the invoice of the 15th,
  // and one on 31 December 1979 one day before the birth on 1 January 1980.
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
      // Without a prescription the act is not held to the invoice's day.
      {"before the invoice, no prescription", Acte_DatePrescription,
       {acte("C", [](ActeEssai& a) { a.date = "202401080000"; })}, base, 1},
      {"agreement before the prescription", Acte_DateDEPPrescription,
       {acte("C", [](ActeEssai& a) { a.bloc = {{1840, {"1", "1", "20240105"}}}; })}, prescription, 0},
      {"agreement before the invoice, no prescription", Acte_DateDEPPrescription,
       {acte("C", [](ActeEssai& a) { a.bloc = {{1840, {"1", "1", "20240105"}}}; })}, base, 1},
      {"chronology", Acte_ChronologieDates, {acte("C", rien), acte("C", [](ActeEssai& a) { a.date = "202401070000"; })}, base, 0},
      {"chronology ok", Acte_ChronologieDates, {acte("C", rien), acte("C", rien)}, base, 1},
      {"too old", Acte_DateAncienne, {acte("C", [](ActeEssai& a) { a.date = "202101010000"; })}, base, 0},
      {"before accident", Acte_DateAT, {acte("C", [](ActeEssai& a) { a.date = "202401090000"; })}, at, 0},
      {"after accident", Acte_DateAT, {acte("C", [](ActeEssai& a) { a.date = "202401100000"; })}, at, 1},
      {"prescriber", Facture_PrescriptionPresente, {acte("C", rien)}, prescription, 1},
      {"no prescriber", Facture_PrescriptionPresente, {acte("C", rien)}, base, 0},
      {"prescriber key absent", Facture_ClePrescripteur, {acte("C", rien)}, prescription, 0},
  };
  // The row's name is printed on failure, as the predicate and the lambdas would tell nothing.
  for (const Cas& c : cas) EXPECT_EQ(dernier(c.p, c.actes, c.e), c.attendu) << c.nom;
  // Passing the dental flat-fee qualifier clears the wrong-CMU-qualifier bit.
  EtatRegles() = kEtatReglesQualificatifCMU;
  ActeEssai dentaire{"XYZ"};
  dentaire.qualificatif = "N";
  EXPECT_EQ(dernier(Acte_QualificatifForfaitDentaire, {dentaire}), 1);
  // The mask limits the check to this one bit, leaving the others free to change.
  EXPECT_EQ(EtatRegles() & kEtatReglesQualificatifCMU, 0);
}

TEST_F(PredicatsRegles, luhn_keys_of_the_prescriber_and_the_accident_number) {
  // 12345674: the Luhn digit of 1234567 is 4.
  struct Cas {
    std::vector<GroupeEssai> groupes;
    PredicatRegle p;
    int32_t attendu;
  };
  // Worked from the right, doubling every other digit of 1234567 from the 7: 5+6+1+4+6+2+2 = 26,
  // and 4 more reach 30. In the third row the 1211 key is wrong but the 1213 one is right, and
  // that is enough to pass.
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
    // The first group's number labels a failure, so a row needs at least one group.
    EXPECT_EQ(dernier(c.p, {ActeEssai{"C"}}, e), c.attendu) << c.groupes.front().first;
  }
}

TEST_F(PredicatsRegles, associations_warn_with_the_list_and_the_act_number) {
  // PFD must follow SPR or PAM (Table12).
  ActeEssai spr{"SPR"};
  // The required act comes before PFD; the acts are searched in the order of the invoice.
  EXPECT_EQ(dernier(Acte_AssociationsObligatoires, {spr, ActeEssai{"PFD"}}), 1);
  EXPECT_EQ(dernier(Acte_AssociationsObligatoires, {ActeEssai{"C"}, ActeEssai{"PFD"}}), 0);
  // Collected after each step of interest so that its warnings stay apart from those of the next;
  // relire gets these results back later, in the order given.
  const std::string obligatoire = garder_erreurs();
  // ZA may not follow ZC of coefficient 200 (Table12b); ZC of 100 is fine.
  ActeEssai zc{"ZC"};
  zc.coefficient = "200";
  // The row of ZA depends on the coefficient of the earlier act: ZC at 200 blocks it, and the same
  // pair passes once ZC drops to 100.
  EXPECT_EQ(dernier(Acte_AssociationsInterdites, {zc, ActeEssai{"ZA"}}), 0);
  const std::string interdite = garder_erreurs();
  zc.coefficient = "100";
  EXPECT_EQ(dernier(Acte_AssociationsInterdites, {zc, ActeEssai{"ZA"}}), 1);
  // The key code&coefficient: ZD of 150 after ZB.
  ActeEssai zd{"ZD"};
  zd.coefficient = "150";
  EXPECT_EQ(dernier(Acte_AssociationsInterdites, {ActeEssai{"ZB"}, zd}), 0);
  // The result is dropped on purpose: this takes the ZD warning out of the way before the
  // automatic step, which expects an empty record.
  garder_erreurs();
  // In automatic definition nothing is recorded.
  monde().mode = kInteractionAutomatique;
  // The verdict stays 0 in automatic mode; what goes away is the recorded warning, and the count
  // of boxes below shows that no box is opened either.
  EXPECT_EQ(dernier(Acte_AssociationsObligatoires, {ActeEssai{"C"}, ActeEssai{"PFD"}}), 0);
  const std::string automatique = garder_erreurs();

  const auto lus = relire({obligatoire, interdite, automatique});
  // The [2] is the rank of the act in the invoice: PFD comes second, after C.
  EXPECT_EQ(signalements(lus[0]),
            "L'acte PFD doit être associé aux actes (ou codes de regroupement CCAM) suivants : "
            "SPR-PAM [2]");
  EXPECT_EQ(signalements(lus[1]),
            "L'acte ZA est incompatible avec les actes (ou codes de regroupement CCAM) suivants : "
            "ZB-ZC 200 [2]");
  EXPECT_EQ(signalements(lus[2]), "");
  // One box each for PFD, ZA and ZD; the passing ZC at 100 and the automatic run add none. The
  // check is an ASSERT because the lines after it index into the list.
  ASSERT_EQ(monde().boites.size(), 3u);
  EXPECT_EQ(monde().boites[0].titre, "Associations obligatoires d'actes");
  // This title holds accented letters, so the expected text is converted to Windows-1252 before
  // comparing; the previous one is plain ASCII and needs no conversion.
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
  // Verdict and warning are independent. CMU-C without third-party payment warns and still passes,
  // while an accident without it fails and opens no box. 73728 is 8192 + 65536: with that second
  // bit set, the optics act refused under 8192 alone is accepted.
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
    // Emptied for each row, as the checks below look at whether the list is empty and at its last
    // entry; a box from an earlier row would spoil both.
    monde().boites.clear();
    EXPECT_EQ(dernier(c.p, {ActeEssai{c.code}}, e), c.attendu) << c.nom;
    if (*c.titre == '\0') {
      EXPECT_TRUE(monde().boites.empty()) << c.nom;
    } else {
      // An ASSERT, because back() on an empty list is undefined.
      ASSERT_FALSE(monde().boites.empty()) << c.nom;
      EXPECT_EQ(monde().boites.back().titre, vers_w1252(c.titre)) << c.nom;
    }
    // Collected for silent rows as well, so that index i in lus is row i of the table: 0 is CMU-C
    // without TP and 4 is ACS optics.
    fichiers.push_back(garder_erreurs());
  }
  const auto lus = relire(fichiers);
  EXPECT_EQ(signalements(lus[0]), "Tiers-payant AMO et/ou AMC non sélectionné");
  EXPECT_EQ(signalements(lus[4]),
            "Acte d'optique ou d'audioprohèse ne pouvant être géré en TP coordonné");
  // A stop asked after the warning makes the Table2p rule fail; automatic definition records
  // nothing.
  Entete e;
  // Set after the loop, since the rows above count on their boxes and records. The same TPA act
  // without third-party payment that warned there now passes silently.
  monde().mode = kInteractionAutomatique;
  EXPECT_EQ(dernier(Acte_TiersPayantTable2p, {ActeEssai{"TPA"}}, e), 1);
  EXPECT_EQ(signalements(), "");
}

TEST_F(PredicatsRegles, table_predicates_read_their_columns_of_the_code) {
  // C: sickness and maternity yes, accident at work no, prescription needed, coefficients 100
  // to 200, travel allowed, no night or Sunday surcharge, forced with 'C'.
  table("Table4", "C,O,O,N,O,-,100;200,O,N,-,-,C\r\n");
  // Urgency has its own table: the N refuses it for C, while K, which has no line here, passes
  // with the same letter.
  table("Table4_u", "C,N\r\n");
  // One column per quality of the beneficiary: 00 reads the 1 and passes, 01 reads the 0 and
  // fails.
  table("Table3", "C,1,0\r\n");
  // Prior agreement is needed when both the coefficient range and the speciality list match. At
  // 150 with speciality 01 it is required; at 300, or with speciality 24, the act passes without
  // it.
  table("Table6", "C,100;200,01-02\r\n");
  // Asks for a device approval: a 1830 group in the act's block whose field 4 is filled, such as
  // A12. A group with that field empty fails just like no group.
  table("TableR10", "C,1\r\n");
  table("TableCMU", "C,1\r\n");
  // The 1 is compared with the act's domicile field, so the default 0 fails and an act done at
  // home passes.
  table("Tabllieu", "C,1\r\n");
  // The dash means no list, so C passes under any contract; K has a list that turns down the
  // contract of the neutral head.
  table("Table2b", "C,-\r\nK,????\r\n");
  // Lets C serve as the earlier act that FDA needs. K has no line here and does not help, while
  // SPR is accepted without one.
  table("Fdprot", "C,1\r\n");
  // Builds a head from the flags, the third-party code and the extra groups, leaving the rest at
  // its defaults.
  const auto avec = [](std::string drapeaux, std::string tp, std::vector<GroupeEssai> g) {
    Entete e;
    e.drapeaux = std::move(drapeaux);
    e.tiers_payant = std::move(tp);
    e.groupes = std::move(g);
    return e;
  };
  const Entete base;
  Entete ayant_droit = base;
  ayant_droit.qualite = "01";
  Entete infirmier = base;
  infirmier.specialite = "24";
  // An agreement whose second field is 1, against the 9 of the refused ones in the truth table.
  // The lambda that uses it captures by reference, which holds because acte() calls it at once.
  const GroupeEssai entente{1840, {"1", "1", "20240101"}};
  struct Cas {
    const char* nom;
    PredicatRegle p;
    std::vector<ActeEssai> actes;
    Entete e;
    int32_t attendu;
  };
  // The CMU rows show that both conditions count: flag 1 with third-party code 3 passes, and
  // taking away either one fails.
  const Cas cas[] = {
      {"coefficient in", Acte_CoefficientTable4, {acte("C", [](ActeEssai& a) { a.coefficient = "150"; })}, base, 1},
      {"coefficient out", Acte_CoefficientTable4, {acte("C", [](ActeEssai& a) { a.coefficient = "250"; })}, base, 0},
      {"coefficient no line", Acte_CoefficientTable4, {acte("K", [](ActeEssai& a) { a.coefficient = "25000"; })}, base, 1},
      {"forced C", Acte_ForcageTable4, {acte("C", rien)}, base, 1},
      {"sickness", Acte_NatureTable4, {acte("C", rien)}, avec("0", "1", {{1511, {"", ""}}}), 1},
      {"at work", Acte_NatureTable4, {acte("C", rien)}, avec("0", "1", {{1513, {"", "", ""}}}), 0},
      {"prescription needed", Acte_PrescriptionTable4, {acte("C", rien)}, base, 0},
      {"night refused", Acte_MajorationTable4, {acte("C", [](ActeEssai& a) { a.jour = "N"; })}, base, 0},
      {"urgency refused", Acte_MajorationUrgence, {acte("C", [](ActeEssai& a) { a.jour = "U"; })}, base, 0},
      {"urgency elsewhere", Acte_MajorationUrgence, {acte("K", [](ActeEssai& a) { a.jour = "U"; })}, base, 1},
      {"quality 00", Acte_QualiteTable3, {acte("C", rien)}, base, 1},
      {"quality 01", Acte_QualiteTable3, {acte("C", rien)}, ayant_droit, 0},
      {"DEP needed", Acte_DEPTable6, {acte("C", [](ActeEssai& a) { a.coefficient = "150"; })}, base, 0},
      {"DEP given", Acte_DEPTable6,
       {acte("C", [&](ActeEssai& a) { a.coefficient = "150"; a.bloc = {entente}; })}, base, 1},
      {"DEP other coefficient", Acte_DEPTable6, {acte("C", [](ActeEssai& a) { a.coefficient = "300"; })}, base, 1},
      {"DEP other speciality", Acte_DEPTable6, {acte("C", [](ActeEssai& a) { a.coefficient = "150"; })}, infirmier, 1},
      {"device approval missing", Acte_AgrementTableR10, {acte("C", rien)}, base, 0},
      {"device approval", Acte_AgrementTableR10,
       {acte("C", [](ActeEssai& a) { a.bloc = {{1830, {"", "", "", "A12"}}}; })}, base, 1},
      {"device approval empty", Acte_AgrementTableR10,
       {acte("C", [](ActeEssai& a) { a.bloc = {{1830, {"", "", "", ""}}}; })}, base, 0},
      {"practitioner approval", Acte_AgrementPS, {acte("C", rien)}, base, 0},
      {"CMU act in TP", Acte_TableCMU, {acte("C", rien)}, avec("1", "3", {}), 1},
      {"CMU act without TP", Acte_TableCMU, {acte("C", rien)}, avec("1", "1", {}), 0},
      {"CMU act without CMU", Acte_TableCMU, {acte("C", rien)}, avec("0", "3", {}), 0},
      {"place differs", Acte_LieuTabllieu, {acte("C", rien)}, base, 0},
      {"place", Acte_LieuTabllieu, {acte("C", [](ActeEssai& a) { a.domicile = "1"; })}, base, 1},
      {"contract refuses", Acte_ContratTarifaireTable2b, {acte("K", rien)}, base, 0},
      {"contract no list", Acte_ContratTarifaireTable2b, {acte("C", rien)}, base, 1},
      {"dental CMU after SPR", Acte_ForfaitDentaireCMU, {acte("SPR", rien), acte("FDA", rien)}, base, 1},
      {"dental CMU after K", Acte_ForfaitDentaireCMU, {acte("K", rien), acte("FDA", rien)}, base, 0},
      {"dental CMU after C (Fdprot)", Acte_ForfaitDentaireCMU, {acte("C", rien), acte("FDA", rien)}, base, 1},
      {"dental CMU first", Acte_ForfaitDentaireCMU, {acte("FDA", rien)}, base, 0},
      {"travel after C", Acte_DeplacementPrestation,
       {acte("C", rien), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 1},
      {"travel after K", Acte_DeplacementPrestation,
       {acte("K", rien), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 0},
      {"travel after CCAM", Acte_DeplacementPrestation,
       {acte("CCAM", rien), acte("ID", [](ActeEssai& a) { a.groupe = 1620; })}, base, 1},
  };
  for (const Cas& c : cas) EXPECT_EQ(dernier(c.p, c.actes, c.e), c.attendu) << c.nom;
}

TEST_F(PredicatsRegles, a_second_surcharge_on_one_day_is_refused) {
  // Both codes need a line, since the rule is tried with V as the earlier act and C as the later
  // one.
  table("ActMult", "C,1\r\nV,1\r\n");
  // Hides the helper of the same name within this test, as the surcharge letter and the date are
  // what vary here.
  const auto acte = [](const char* code, const char* jour, const char* date) {
    ActeEssai a{code};
    a.jour = jour;
    a.date = date;
    return a;
  };
  ActeEssai v = acte("V", "N", "202401080000");
  ActeEssai c = acte("C", "F", "202401080000");
  EXPECT_EQ(dernier(Acte_DeuxiemeMajoration, {v, c}), 0);
  // One day later the same two surcharges no longer clash, so the comparison is by day.
  c.date = "202401090000";
  EXPECT_EQ(dernier(Acte_DeuxiemeMajoration, {v, c}), 1);
  // Another surcharge letter is not weighed.
  c.date = v.date;
  // Back on V's day, so that the letter is the only difference from the refused pair.
  c.jour = "U";
  EXPECT_EQ(dernier(Acte_DeuxiemeMajoration, {v, c}), 1);
  // An earlier biology act holding the Sunday code 9004 on the same day.
  ActeEssai b{"B"};
  // Has to agree with the number of 1710 groups put in the block just below.
  b.nombre = "1";
  b.bloc = {{1710, {"1", "9004"}}};
  // K carries no surcharge letter of its own; the refusal comes from what the earlier act holds.
  ActeEssai k{"K"};
  EXPECT_EQ(dernier(Acte_DeuxiemeMajoration, {b, k}), 0);
  // Switches this check off through the main profile, and the very same invoice then passes. It
  // comes last because the setting would affect later checks of the rule in this test.
  WritePrivateProfileString("KOB", "Outrepasse", "R14Mult_bio", Chemin_ProfilPrincipal());
  EXPECT_EQ(dernier(Acte_DeuxiemeMajoration, {b, k}), 1);
}

TEST_F(PredicatsRegles, fee_overruns_against_the_tariff_and_the_price_limit) {
  // The tariff tables are not among those named by tables(), so they are installed here, before
  // any predicate looks up a price.
  thelvane::test::installer_norme_tab(dossier_ / "Tables",
                                      {"Tarifcv", "categspe", "TableB6", "TablDent", "Lpp"});
  table("Table2c", "C,1\r\n");
  // K is left out on purpose: with no line it passes the overrun rule even at 999.99.
  table("Table2b", "C,-,????\r\nHN,-,????\r\nSC,-,????\r\n");
  const auto acte = [](const char* code, const char* honoraires, auto reglage) {
    ActeEssai a{code};
    a.honoraires = honoraires;
    reglage(a);
    return a;
  };
  const Entete base;
  // Both settings matter: SC overruns under speciality 01 without the CMU flag, but passes for
  // this head.
  Entete dentiste_cmu = base;
  dentiste_cmu.drapeaux = "1";
  dentiste_cmu.specialite = "19";
  Entete pharmacie = base;
  // The price limit applies to this speciality: 2345678 at 4.01 is refused here and passes for the
  // neutral head.
  pharmacie.specialite = "60";
  struct Cas {
    const char* nom;
    PredicatRegle p;
    ActeEssai a;
    Entete e;
    int32_t attendu;
  };
  // The limits are tested to the cent. On a Sunday C may reach 25.00 + 19.50 = 44.50, so 4450
  // passes and 4451 fails; two C allow 2 x 2500 = 5000. The device allows 2 x 150.00 = 300.00, so
  // 30000 passes and 30001 fails. Qualifier D or N lets an overrun through.
  const Cas cas[] = {
      // C is 25.00 (Sunday surcharge 19.50).
      {"at the tariff", Acte_TarifOpposable, acte("C", "2500", rien), base, 1},
      {"above the tariff", Acte_TarifOpposable, acte("C", "2501", rien), base, 0},
      {"two of them", Acte_TarifOpposable, acte("C", "5000", [](ActeEssai& a) { a.quantite = "2"; }), base, 1},
      {"not in Table2c", Acte_TarifOpposable, acte("K", "9999", rien), base, 1},
      {"no overrun", Acte_Depassement, acte("C", "2500", rien), base, 1},
      {"overrun", Acte_Depassement, acte("C", "3000", rien), base, 0},
      {"overrun qualified", Acte_Depassement, acte("C", "3000", [](ActeEssai& a) { a.qualificatif = "D"; }), base, 1},
      {"overrun N", Acte_Depassement, acte("C", "3000", [](ActeEssai& a) { a.qualificatif = "N"; }), base, 1},
      {"Sunday within", Acte_Depassement, acte("C", "4450", [](ActeEssai& a) { a.jour = "F"; }), base, 1},
      {"Sunday above", Acte_Depassement, acte("C", "4451", [](ActeEssai& a) { a.jour = "F"; }), base, 0},
      {"HN without N", Acte_Depassement, acte("HN", "1000", rien), base, 0},
      {"no Table2b line", Acte_Depassement, acte("K", "99999", rien), base, 1},
      {"dental CMU", Acte_Depassement, acte("SC", "1000", rien), dentiste_cmu, 1},
      {"dental without CMU", Acte_Depassement, acte("SC", "1000", rien), base, 0},
      // Devices of a pharmacy: 1234567 limited to 150.00 a unit, here 2 units.
      {"device within", Acte_PrixLimiteVente,
       acte("X", "30000", [](ActeEssai& a) { a.bloc = {{1730, {"1", "1234567", "A", "", "202401080000", "", "12000", "2"}}}; }),
       pharmacie, 1},
      {"device above", Acte_PrixLimiteVente,
       acte("X", "30001", [](ActeEssai& a) { a.bloc = {{1730, {"1", "1234567", "A", "", "202401080000", "", "12000", "2"}}}; }),
       pharmacie, 0},
      // The act code itself, its 2024 period: 4.00.
      {"code within", Acte_PrixLimiteVente, acte("2345678", "400", rien), pharmacie, 1},
      {"code above", Acte_PrixLimiteVente, acte("2345678", "401", rien), pharmacie, 0},
      {"not a pharmacy", Acte_PrixLimiteVente, acte("2345678", "401", rien), base, 1},
  };
  for (const Cas& c : cas) {
    // The dental CMU row sets a bit in this state, so it is cleared before each row to keep the
    // rows independent of their order.
    EtatRegles() = 0;
    EXPECT_EQ(dernier(c.p, {c.a}, c.e), c.attendu) << c.nom;
  }
  // The dental CMU overrun passes by marking the wrong-qualifier state.
  EtatRegles() = 0;
  // Run again on its own because the loop compares verdicts only, and here the bit left behind is
  // what matters. It is the bit that Acte_QualificatifForfaitDentaire clears when it passes.
  EXPECT_EQ(dernier(Acte_Depassement, {acte("SC", "1000", rien)}, dentiste_cmu), 1);
  EXPECT_EQ(EtatRegles() & kEtatReglesQualificatifCMU, kEtatReglesQualificatifCMU);
}

}  // namespace
