// The biology coding checks on act lines built group by group, against the test norm's Bio,
// Regles, TableR23 and Feries tables: each check's failure reported once with the act number,
// the optional checks switched per speciality, and the Sunday and holiday code's question put
// to the headless shell, whose scripted responder (THELVANE_REPONSES) answers it.
#include "controles_biologie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "rapport_regles_essai_test.h"
#include "services_pont.h"

namespace {

namespace coq = thelvane::coquille;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::GroupeEssai;

// The message of each check, as the user reads it (Windows-1252).
const std::string kA = std::string("Codage affiné incorrect ou illicite pour ce type d'acte"_w1252.c_str());
const std::string kB = std::string("Code affiné incorrect ou inexistant"_w1252.c_str());
// Plain ASCII, hence the same bytes in Windows-1252 and no conversion.
const std::string kC = "Codes incompatibles entre-eux ou non cumulables";
const std::string kD = std::string("Nombre de codes affinés incorrect"_w1252.c_str());
const std::string kE = std::string("Non respect d'une règle spécifique"_w1252.c_str());
const std::string kF = "Somme des coefficients pour lettre B incorrecte";
const std::string kG = std::string("Non respect d'une règle spécifique aux examens sanguins"_w1252.c_str());
const std::string kH = std::string("DEP nécessaire"_w1252.c_str());
const std::string kI = std::string("Majoration de dimanche ou jour férié non valide"_w1252.c_str());
const std::string kQuestion = std::string("Est-ce un jour férié local ?"_w1252.c_str());
const std::string kTitreQuestion = std::string("A priori, il ne s'agit pas d'un dimanche ou d'un jour férié"_w1252.c_str());

// The constructor's defaults describe an ordinary act: a Tuesday, speciality 30, no qualifier, no
// agreement and one group 1710 per code. A row of the case table therefore spells out only the
// trailing values up to the one it changes.
struct Cas {
  Cas(const char* n, std::string c, std::vector<std::string> affines, std::string coef, int32_t r,
      std::vector<std::string> m, std::string d = "202606160000", std::string s = "30", std::string q = "",
      bool e = false, const char* rep = "", int32_t l = -1)
      : nom(n), code(std::move(c)), codes(std::move(affines)), coefficient(std::move(coef)), resultat(r),
        messages(std::move(m)), date(std::move(d)), specialite(std::move(s)), qualificatif(std::move(q)),
        entente(e), reponses(rep), lignes_1710(l) {}
  const char* nom;
  std::string code;
  std::vector<std::string> codes;  // refined codes as written in 1710/2
  std::string coefficient;
  // The expected return value: 1 when the act passes, 0 after a failure.
  int32_t resultat;
  std::vector<std::string> messages;  // each report's text, the question as "?"
  std::string date;                   // AAAAMMJJ and the time; a Tuesday by default
  std::string specialite;             // 30: every optional check on
  std::string qualificatif;
  bool entente;            // group 1840 in the block
  // Answers separated by commas and used in the order of the boxes: in "OK,Non" the first closes
  // an error message and the second answers the question.
  const char* reponses;    // THELVANE_REPONSES
  // A number below codes.size() makes the act announce more codes than its block holds, which is
  // how an unreadable code is produced. It must not exceed codes.size(), since facture indexes the
  // codes with it.
  int32_t lignes_1710;     // groups 1710 written (-1: one per code)
};

class ControlesBiologie : public essai_regles::EssaiRegles {
 protected:
  // Specialx is loaded besides the tables of the checks because speciality 88 is recognised as a
  // laboratory through it.
  std::vector<std::string> tables() const override { return {"Bio", "Regles", "TableR23", "Feries", "Specialx"}; }
  // Clears the scripted answers so that they do not carry over into a later test of the same
  // process.
  void TearDown() override {
    ::unsetenv("THELVANE_REPONSES");
    EssaiRegles::TearDown();
  }
  // The act line with its refined codes, act number 3.
  void facture(const Cas& c) {
    // The speciality goes into the sixth field of group 1120. Group 1610 announces codes.size()
    // codes however many groups 1710 are written below, so the two can be made to disagree.
    std::vector<GroupeEssai> g = {{1100, {"0", "0"}},
                                  {1120, {"", "", "", "", "1", c.specialite}},
                                  {1600, {"3", "1610", "1"}},
                                  {1610, {"3", c.date, "0", c.code, "", "2500", c.qualificatif, c.coefficient, "1",
                                          std::to_string(c.codes.size()), "", "", "", "", "", ""}}};
    const std::size_t n = c.lignes_1710 < 0 ? c.codes.size() : static_cast<std::size_t>(c.lignes_1710);
    for (std::size_t i = 0; i < n; ++i) g.push_back({1710, {"3", c.codes[i]}});
    if (c.entente) g.push_back({1840, {"3", "20260601", "1", ""}});
    // A second act follows in each invoice. Its 9004 must not be taken for a code of the first act
    // when that one is short of a group 1710, and it gives Acte_AUnCode9004 something to find.
    g.push_back({1600, {"4", "1610", "2"}});
    g.push_back({1610, {"4", c.date, "0", "B", "", "2500", "", "100", "1", "1"}});
    g.push_back({1710, {"4", "00009004"}});
    std::vector<uint8_t> z;
    for (const auto& [id, champs] : g) thelvane::test::groupe(z, id, champs);
    facture_ = z;
  }
  // Runs the checks with a headless shell built under the case's scripted answers; the texts
  // of the boxes it showed ("?" for the question).
  std::vector<std::string> controler(const Cas& c, int32_t& resultat) {
    facture(c);
    ::setenv("THELVANE_REPONSES", c.reponses, 1);
    coq::CoquilleSansEcran coquille;
    coq::Coquille* avant = coq::installer(&coquille);
    // The call returns the services in place, so they are taken out, given the message box
    // function and put back with the rest unchanged.
    ServicesPont pont = Pont_DefinirServices(ServicesPont{});
    pont.boite_message = BoiteMessage;
    Pont_DefinirServices(pont);
    // Occurrence 1 is the act under test; the 3 is its number in the messages and explains the "
    // [3]" removed below.
    resultat = Acte_ControlerCodageBiologie(0, 1610, 1, 3, facture_.data(), facture_.size());
    // The former shell comes back before coquille, a local object, is destroyed; otherwise the
    // installed pointer would dangle.
    coq::installer(avant);
    std::vector<std::string> textes;
    for (const auto& d : coquille.dialogues()) {
      // The question carries neither the error title nor the act number, so it is recognised by
      // its text and checked separately.
      if (d.texte == kQuestion) {
        EXPECT_EQ(d.titre, kTitreQuestion);
        // Both bits of 0x30 have to be set; comparing with 0x30 rather than with zero refuses a
        // box that has just one of them.
        EXPECT_EQ(d.drapeaux & 0x30, 0x30);
        textes.push_back("?");
        continue;
      }
      EXPECT_EQ(d.titre, "Erreur de tarification");
      const std::string suffixe = " [3]";
      // The min keeps substr within range when a text is shorter than the suffix, so the case
      // fails on the comparison instead of throwing.
      EXPECT_EQ(d.texte.substr(d.texte.size() - std::min(d.texte.size(), suffixe.size())), suffixe);
      textes.push_back(d.texte.substr(0, d.texte.size() - std::min(d.texte.size(), suffixe.size())));
    }
    return textes;
  }
};

TEST_F(ControlesBiologie, each_failed_check_is_reported_and_the_series_goes_on) {
  // Each case is built to isolate a rule, and its coefficient is chosen to satisfy the sum check
  // unless that check is the subject or is switched off. For example, 412 alone under an act
  // coefficient of 1000 yields kF, while 412 twice under 3000 yields only kD. Where several
  // messages are listed, their order is that of the checks and is compared too.
  const std::vector<Cas> cas = {
      {"B without refined codes", "B", {}, "0", 0, {kA}},
      {"C with a refined code", "C", {"00000412"}, "1500", 0, {kA}},
      {"P with refined codes: the other checks are for B", "P", {"999"}, "7", 1, {}},
      {"0412 and 412 are one code, allowed once", "B", {"0412", "00000412"}, "3000", 0, {kD}},
      {"413 allowed twice", "B", {"413", "413"}, "1000", 1, {}},
      {"413 does not go with 412", "B", {"412", "413"}, "2000", 0, {kC}},
      {"not under qualifier G", "B", {"412", "413"}, "2000", 1, {}, "202606160000", "30", "G"},
      {"unknown code", "B", {"999"}, "0", 0, {kB}},
      {"a code out of its validity adds nothing", "B", {"800"}, "900", 0, {kB, kF}},
      {"a zero coefficient", "B", {"415"}, "0", 0, {kB}},
      {"four of 322 323 351 354", "B", {"322", "323", "351", "354"}, "400", 0, {kE}},
      {"three of them", "B", {"322", "323", "351"}, "300", 1, {}},
      {"coefficients off the act's", "B", {"412"}, "1000", 0, {kF}},
      {"blood test and complement at 2000", "B", {"1000", "1001"}, "2000", 1, {}},
      {"the excluded complement is not summed", "B", {"1000", "1002"}, "1500", 0, {kG}},
      {"three blood codes, one excluded", "B", {"1000", "1001", "1002"}, "2300", 1, {}},
      {"a code that needs prior agreement", "B", {"700"}, "400", 0, {kH}},
      {"with its agreement", "B", {"700"}, "400", 1, {}, "202606160000", "30", "", true},
      {"9004 on a Saturday", "B", {"00009004"}, "100", 1, {}, "202606130000"},
      {"9004 on a Sunday", "B", {"9004"}, "100", 1, {}, "202606140000"},
      {"9004 on a holiday of the table's second line", "B", {"9004"}, "100", 1, {}, "202607140000"},
      {"9004 on a Tuesday, answered Non", "B", {"9004"}, "100", 0, {"?", kI}, "202606160000", "30", "", false, "Non"},
      {"9004 on a Tuesday, answered Oui", "B", {"9004"}, "100", 1, {"?"}, "202606160000", "30", "", false, "Oui"},
      {"the earlier failures stay reported", "B", {"412", "9004"}, "100", 0, {kF, "?", kI}, "202606160000", "30", "", false, "OK,Non"},
      {"speciality 39: optional checks off", "B", {"412", "413", "412"}, "0", 1, {}, "202606160000", "39"},
      {"speciality 40: no Regles row", "B", {"412", "413", "412"}, "0", 1, {}, "202606160000", "40"},
      {"speciality 88, LB by Specialx", "B", {"999"}, "0", 0, {kB}, "202606160000", "88"},
      {"speciality 01: not a laboratory", "C", {"999"}, "0", 1, {}, "202606160000", "01"},
      {"a refined code that cannot be read", "B", {"412", "412"}, "1500", 0, {kB, kH, "?", kI},
       "202606160000", "39", "", false, "OK,OK,Non", 1},
  };
  for (const Cas& c : cas) {
    // Starts at a value the checks do not return, so a result left unset cannot pass for a valid
    // one.
    int32_t resultat = -1;
    // The case name is printed on a mismatch, since the whole table runs within one test.
    EXPECT_EQ(controler(c, resultat), c.messages) << c.nom;
    EXPECT_EQ(resultat, c.resultat) << c.nom;
  }
}

TEST_F(ControlesBiologie, the_report_reaches_the_error_file_and_9004_is_found_without_zeros) {
  // The same act as the sum case of the table, with no scripted answer; here the interest lies in
  // what is written to the error file.
  Cas c{"", "B", {"412"}, "1000", 0, {kF}};
  int32_t resultat = -1;
  EXPECT_EQ(controler(c, resultat), c.messages);
  const auto e = erreurs();
  EXPECT_EQ(e.at("Erreur/Message"), "Somme des coefficients pour lettre B incorrecte [3]");
  EXPECT_EQ(e.at("Erreur/Titre"), "Erreur de tarification");
  // Act 1 has no 9004; act 2 has it written on 8 digits.
  EXPECT_EQ(Acte_AUnCode9004(1, facture_.data(), facture_.size()), 0);
  // The stored "00009004" matches only because the leading zeros are removed on reading.
  EXPECT_EQ(Acte_AUnCode9004(2, facture_.data(), facture_.size()), 1);
  // The invoice has two act lines, so a third has no codes and the answer is 0 rather than an
  // error.
  EXPECT_EQ(Acte_AUnCode9004(3, facture_.data(), facture_.size()), 0);
}

// Besides days found and not found, the list covers a year without a match for the day (2027), a
// date cut short before its year and an empty text; the last two are shorter than ten characters
// and answer 0 before the table is read.
TEST_F(ControlesBiologie, public_holidays_come_from_any_line_of_the_year) {
  for (const auto& [jour, ferie] : std::vector<std::pair<const char*, int32_t>>{
           {"01/01/2026", 1}, {"14/07/2026", 1}, {"25/12/2026", 1}, {"15/08/2026", 0},
           {"01/01/2027", 0}, {"01/01", 0}, {"", 0}})
    EXPECT_EQ(EstJourFerie(jour), ferie) << jour;
}

}  // namespace
