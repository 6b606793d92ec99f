// The universal-coverage module's requests: tiers-payant check, formulas, rounding, bounds,
// diagnostics, and agreement with an independent model over generated invoices.
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "essai/python_essai.h"
#include "essai_universel.h"
#include "zone_essai.h"

namespace thelvane::tarif::universel::essai {
namespace {

using tarif::essai::decoder;
using tarif::essai::ZoneEssai;

// Fields of an act group with its number, DR, BR, AMO and AMC in their places.
std::vector<std::string> acte(uint16_t groupe, const std::string& numero, const std::string& dr,
                              const std::string& br, const std::string& amo,
                              const std::string& amc = "") {
  // Group 1610 has fifteen fields and the other two act groups eleven. Everything not set below
  // stays an empty string, which is how the cases express an amount that was not given.
  std::vector<std::string> f(groupe == 1610 ? 15 : 11);
  f[0] = numero;
  const bool g = groupe == 1610;
  // Positions are written as one-based field numbers, then lowered by one to index the vector. DR
  // moves with the group: field 6 in 1610, field 4 in 1620 and field 5 in 1630. The other three
  // amounts differ only between 1610 and the pair 1620/1630.
  f[(g ? 6 : groupe == 1620 ? 4 : 5) - 1] = dr;
  f[(g ? 12 : 7) - 1] = br;
  f[(g ? 14 : 9) - 1] = amo;
  // For 1610 this is the last field, index 14; for the others it is index 9, with one empty field
  // after it. The expected answers carry the computed amount at the same index, and
  // en_termes_du_modele reads it back from there.
  f[(g ? 15 : 10) - 1] = amc;
  return f;
}

// A formula group: number, count, then the parameter pairs as given.
std::vector<std::string> formule(const std::string& numero,
                                 const std::vector<std::pair<std::string, std::string>>& p,
                                 const std::string& nombre = "") {
  // The count normally follows from the pairs, so {{"4", "1000"}} gives "1", then "4" and "1000".
  // Passing nombre makes the announced count disagree with the pairs, as the case with a count of
  // 9 and no pairs does.
  std::vector<std::string> f{"", numero, nombre.empty() ? std::to_string(p.size()) : nombre};
  for (const auto& [n, v] : p) {
    f.push_back(n);
    f.push_back(v);
  }
  return f;
}

// A "0" in group 1410 is what lets an invoice through the tiers-payant check; the cases with "1"
// or "2" there are answered 2U0100. Groups are chained onto the returned zone.
ZoneEssai tiers_payant() { return ZoneEssai().groupe(1410, {"0"}); }

class CalculUniversel : public BancUniversel {
 protected:
  // Runs before each test, so the library is initialised again even after the test that ends it
  // with STSU_TermLIB.
  void SetUp() override {
    BancUniversel::SetUp();
    initialiser();
  }
  // The decoded answer, or "status XXXX".
  std::string tarifer(const ZoneEssai& z) {
    std::string in = z.octets();
    void* sortie = nullptr;
    int taille = 0;
    // The request takes a pointer to mutable bytes, hence the named local copy of the zone instead
    // of a temporary.
    const uint16_t cr = STSU_Tarification('T', in.data(), int(in.size()), &sortie, &taille);
    if (cr != 0) {
      // A failure must leave the output pointer as it was, here null, so there is nothing to free
      // on this path. EXPECT is used because ASSERT cannot return from a function that yields a
      // string.
      EXPECT_EQ(sortie, nullptr);
      char t[32];
      std::snprintf(t, sizeof t, "status %04X", cr);
      return t;
    }
    // The bytes are copied into a string with their explicit length before the buffer is released;
    // decoding after the release would read freed memory.
    const std::string texte = decoder(std::string(static_cast<char*>(sortie), taille));
    STSU_LibererZoneMem(sortie);
    return texte;
  }
};

// Every tariff answer expected here opens with this line, even when the invoice is blocked.
// Assistance answers do not have it.
constexpr const char* ENTETE = "1450:U|0106\n";
// The amount group of an act 1610 and its group 2010.
std::string montant(const std::string& numero, const std::string& a) {
  // Fourteen separators put the amount at index 14, the field acte() fills for a given AMC. The
  // 2010 line repeats the act number and ends with an empty field.
  return "1610:" + numero + "||||||||||||||" + a + "\n2010:" + numero + "|\n";
}
// The total stands twice, at indexes 4 and 5; en_termes_du_modele reads the first.
std::string total(const std::string& t) { return "1910:||||" + t + "|" + t + "\n"; }

// One row of a table-driven test: nom labels the failure trace, zone is the request, and attendu
// is the whole decoded answer, or the "status XXXX" text when the request must fail.
struct Cas {
  const char* nom;
  ZoneEssai zone;
  std::string attendu;
};

TEST_F(CalculUniversel, ComputesTheActAmountsOfTheFormulas) {
  // TM gives BR less AMO, 10000 - 7000 = 3000, but no more than DR less AMO: with DR at 8000 the
  // result is 1000. RO with 4=1000 takes a tenth of AMO, so 12345 gives 1234.5, rounded up to
  // 1235, while 1234.4 goes down to 1234. The total adds given amounts to computed ones, 1234 +
  // 3000 = 4234, although an act with only a given amount gets no group of its own in the answer.
  const Cas cas[] = {
      {"the patient's share, whole",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("TM", {})),
       std::string(ENTETE) + montant("0001", "3000") + total("3000")},
      {"under a fixed ceiling of 1000",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("PL", {})),
       std::string(ENTETE) + montant("0001", "1000") + total("1000")},
      {"12345 thousandths round up to 1235",
       tiers_payant().groupe(1610, acte(1610, "7", "20000", "", "12345"))
                     .groupe(3710, formule("RO", {{"4", "1000"}})),
       std::string(ENTETE) + montant("7", "1235") + total("1235")},
      {"12344 thousandths round down to 1234",
       tiers_payant().groupe(1610, acte(1610, "7", "20000", "", "12344"))
                     .groupe(3710, formule("RO", {{"4", "1000"}})),
       std::string(ENTETE) + montant("7", "1234") + total("1234")},
      {"a given ceiling below the share",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("VPL", {{"1", "500"}})),
       std::string(ENTETE) + montant("0001", "500") + total("500")},
      {"what is left to pay bounds the amount",
       tiers_payant().groupe(1610, acte(1610, "0001", "8000", "10000", "7000"))
                     .groupe(3710, formule("TM", {})),
       std::string(ENTETE) + montant("0001", "1000") + total("1000")},
      {"a convention tariff from group 2020, acts 1620 and 1630",
       tiers_payant().groupe(1620, acte(1620, "0002", "5000", "", "1000"))
                     .groupe(2020, {"", "2500"}).groupe(3710, formule("TC", {}))
                     .groupe(1630, acte(1630, "0003", "3000", "", "1000"))
                     .groupe(3710, formule("FFT", {{"7", "150"}})),
       std::string(ENTETE) + "1620:0002|||||||||2500|\n2010:0002|\n" +
           "1630:0003|||||||||150|\n2010:0003|\n" + total("2650")},
      {"an amount given without formula counts in the total only",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000", "1234"))
                     .groupe(1610, acte(1610, "0002", "10000", "10000", "7000"))
                     .groupe(3710, formule("TM", {})),
       std::string(ENTETE) + montant("0002", "3000") + total("4234")},
      {"9,999,999 cents of total is accepted",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000", "9999998"))
                     .groupe(1610, acte(1610, "0002", "10000", "10000", "9999"))
                     .groupe(3710, formule("TM", {})),
       std::string(ENTETE) + montant("0002", "1") + total("9999999")},
  };
  // Comparing the complete text also checks the order of the groups and that nothing extra is
  // answered.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(tarifer(c.zone), c.attendu);
  }
}

TEST_F(CalculUniversel, AnswersDiagnosticsForWhatBlocksOrWarns) {
  const std::string tp = ENTETE;
  // A code starting with 2 blocks and one starting with 1 warns. A blocked act has no amount group
  // and the invoice loses its 1910 line, but 2U0108 can follow a total, since VPM is computed on
  // 0. Act diagnostics end with the act number and stand at the act's place; 0108 and 0102 concern
  // the invoice, leave that field empty and come last. Accented letters are single bytes, and the
  // literal is split after \xE9 because the following "e" would be read as another hexadecimal
  // digit.
  const Cas cas[] = {
      {"not tiers payant (third character H)",
       ZoneEssai().groupe(1321, {"", "", "", "", "01H"})
           .groupe(1610, acte(1610, "0001", "10000", "10000", "7000")).groupe(3710, formule("TM", {})),
       tp + "3750:2U0100|Facture hors tiers payant|\n"},
      {"a two-character field falls through to group 1410",
       ZoneEssai().groupe(1321, {"", "", "", "", "0H"}).groupe(1410, {"2"}),
       tp + "3750:2U0100|Facture hors tiers payant|\n"},
      {"no tiers-payant information",
       ZoneEssai().groupe(1610, acte(1610, "0001", "10000", "10000", "7000")),
       tp + "3750:2U0101|Information tiers payant absente|\n"},
      {"a variable rate not given",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("VDR", {})),
       tp + "3750:2U0104|Parametre de formule absent : Pourcentage DR|0001\n"},
      {"a parameter given twice",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("VPL", {{"1", "10"}, {"1", "20"}})),
       tp + "3750:2U0112|Parametre de formule inattendu : Plafond|0001\n"},
      {"a parameter number 9",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("TM", {{"9", "1"}})),
       tp + "3750:2U0112|Parametre de formule inattendu : n\xB0 9|0001\n"},
      {"a parameter the formula does not expect",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("TM", {{"1", "10"}})),
       tp + "3750:2U0112|Parametre de formule inattendu : Plafond|0001\n"},
      {"both a formula and an amount: the amount is ignored",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000", "99"))
                     .groupe(3710, formule("TM", {})),
       tp + montant("0001", "3000") +
           "3750:1U0107|Montant AMC ignore, formule appliquee|0001\n" + total("3000")},
      {"real expense below the statutory amount",
       tiers_payant().groupe(1610, acte(1610, "0001", "6000", "10000", "7000"))
                     .groupe(3710, formule("TM", {})),
       tp + "3750:2U0110|Depense reelle inferieure au montant AMO|0001\n"},
      {"no real expense",
       tiers_payant().groupe(1610, acte(1610, "0001", "", "10000", "7000")),
       tp + "3750:2U0105|Montant absent : D\xE9pense r\xE9" "elle|0001\n"},
      {"no formula and no amount",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000")),
       tp + "3750:2U0103|Acte sans formule ni montant AMC|0001\n"},
      {"an unknown formula",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("ZZ", {})),
       tp + "3750:2U0106|Formule inconnue|0001\n"},
      {"a share needing the reimbursement base",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "", "7000"))
                     .groupe(3710, formule("TM", {})),
       tp + "3750:2U0105|Montant absent : Tarif de responsabilit\xE9|0001\n"},
      {"a negative amount",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "", "7000"))
                     .groupe(3710, formule("NEG", {})),
       tp + "3750:2U0111|Montant calcule negatif|0001\n"},
      {"a variable PMSS rate without PMSS: computed on 0, then 0108",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "", "7000"))
                     .groupe(3710, formule("VPM", {{"5", "100"}})),
       tp + montant("0001", "0") + total("0") + "3750:2U0108|PMSS absent|\n"},
      {"a fixed PMSS rate without PMSS: blocked, then 0108",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "", "7000"))
                     .groupe(3710, formule("FPM", {})),
       tp + "3750:2U0108|PMSS absent|\n"},
      {"a fixed PMSS rate with PMSS",
       tiers_payant().groupe(3730, {"300000"}).groupe(1610, acte(1610, "0001", "10000", "", "7000"))
                     .groupe(3710, formule("FPM", {})),
       tp + montant("0001", "3000") + total("3000")},
      {"group 3720 and nothing blocking",
       tiers_payant().groupe(3720, {""}).groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("TM", {})),
       tp + montant("0001", "3000") + total("3000") + "3750:1U0102|Facture avec justificatif|\n"},
      {"a blocked act keeps the invoice without total, the others keep their amounts",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000"))
                     .groupe(3710, formule("TM", {}))
                     .groupe(1610, acte(1610, "0002", "10000", "10000", "7000"))
                     .groupe(3710, formule("ZZ", {})),
       tp + montant("0001", "3000") + "3750:2U0106|Formule inconnue|0002\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(tarifer(c.zone), c.attendu);
  }
}

TEST_F(CalculUniversel, FailsWithoutAnswerOnBadFieldsAndBounds) {
  // The bound is tested from both sides: the earlier test accepts 9999998 + 1, and here 9999999 +
  // 1 fails, whether the last cent is computed or given. These faults end the whole request with a
  // status and no diagnostic, unlike a blocked act.
  const Cas cas[] = {
      {"a total of 10^7 cents",
       tiers_payant().groupe(1610, acte(1610, "0001", "10000", "10000", "7000", "9999999"))
                     .groupe(1610, acte(1610, "0002", "10000", "10000", "9999"))
                     .groupe(3710, formule("TM", {})),
       "status DFE1"},
      {"amounts given without formula past the bound",
       tiers_payant().groupe(1610, acte(1610, "1", "1", "", "0", "9999999"))
                     .groupe(1610, acte(1610, "2", "1", "", "0", "1")),
       "status DFE1"},
      {"a parameter count of 9", tiers_payant().groupe(1610, acte(1610, "1", "1", "", "0"))
                                    .groupe(3710, formule("TM", {}, "9")),
       "status DFE1"},
      {"an act without number", tiers_payant().groupe(1610, acte(1610, "", "1", "", "0")),
       "status DFE1"},
      {"a reimbursement base that is no number",
       tiers_payant().groupe(1610, acte(1610, "1", "1", "1x", "0")), "status DFE1"},
      {"a PMSS that is no number", tiers_payant().groupe(3730, {"12a"}), "status DFE1"},
      {"an amount longer than 7 characters",
       tiers_payant().groupe(1610, acte(1610, "1", "12345678", "", "0")), "status DFE1"},
      {"an act group short of its fields", tiers_payant().groupe(1610, {"1", "2"}),
       "status DFE1"},
      {"a term beyond 99999999 thousandths",
       tiers_payant().groupe(1610, acte(1610, "1", "9999999", "", "0"))
                     .groupe(3710, formule("VDR", {{"2", "99999999"}})),
       "status DFE1"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(tarifer(c.zone), c.attendu);
  }
  // A malformed zone and the argument checks.
  std::string coupee = tiers_payant().octets();
  // Dropping the last byte leaves the final group cut short, which gives a format status distinct
  // from the DFE1 of a well-formed zone with bad contents.
  coupee.pop_back();
  // A recognisable non-null value: if the call cleared or replaced the pointer on failure, the
  // comparison below would show it. It must not be dereferenced or freed.
  void* sortie = reinterpret_cast<void*>(0x1);
  int taille = -1;
  EXPECT_EQ(STSU_Tarification('T', coupee.data(), int(coupee.size()), &sortie, &taille),
            STSU_ERR_FORMAT_ZONE);
  EXPECT_EQ(sortie, reinterpret_cast<void*>(0x1)) << "outputs untouched on failure";
  // A null zone and a zero size are both input errors, whereas a missing output pointer has its
  // own status.
  EXPECT_EQ(STSU_Tarification('T', nullptr, 4, &sortie, &taille), STSU_ERR_ENTREE);
  EXPECT_EQ(STSU_Tarification('T', coupee.data(), 0, &sortie, &taille), STSU_ERR_ENTREE);
  EXPECT_EQ(STSU_Tarification('T', coupee.data(), 2, nullptr, &taille), STSU_ERR_POINTEUR);
  EXPECT_EQ(STSU_Assistance('A', 1, coupee.data(), 2, &sortie, nullptr), STSU_ERR_POINTEUR);
  // Has to come after the other checks, since later calls in this test find the library closed.
  // The same cut zone then gets the not-initialised status, so that state is tested before the
  // zone's format.
  EXPECT_EQ(STSU_TermLIB(), 0);
  EXPECT_EQ(STSU_Tarification('T', coupee.data(), 2, &sortie, &taille), STSU_NON_INITIALISE);
}

TEST_F(CalculUniversel, AssistanceRunsTheTiersPayantCheckAlone) {
  // Acts are not examined here: the last zone contains one without formula or amount, yet the only
  // diagnostic is the missing tiers-payant information. An invoice that passes gets the warning
  // 1U0109, which a tariff answer does not carry.
  const Cas cas[] = {
      {"tiers payant", tiers_payant(), "3750:1U0109|Facture en tiers payant|\n"},
      {"not tiers payant", ZoneEssai().groupe(1410, {"1"}),
       "3750:2U0100|Facture hors tiers payant|\n"},
      {"no information", ZoneEssai().groupe(1610, acte(1610, "1", "1", "", "0")),
       "3750:2U0101|Information tiers payant absente|\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::string in = c.zone.octets();
    void* sortie = reinterpret_cast<void*>(0x1);
    int taille = -1;
    // ASSERT stops the test on failure, because sortie would still hold the marker value and the
    // next line would read from it.
    ASSERT_EQ(STSU_Assistance('A', 3, in.data(), int(in.size()), &sortie, &taille), 0);
    EXPECT_EQ(decoder(std::string(static_cast<char*>(sortie), taille)), c.attendu);
    STSU_LibererZoneMem(sortie);
  }
}

// Generated invoices: the module's answers against the independent model.
struct ActeGenere {
  uint16_t groupe;
  std::string numero, dr, br, amo, amc, tc, formule;
  std::vector<std::pair<int, int64_t>> parametres;
};

std::string pour_modele(const std::optional<int64_t>& pmss, const std::vector<ActeGenere>& actes) {
  std::ostringstream o;
  o << "facture\n";
  if (pmss) o << "pmss " << *pmss << "\n";
  // The model's line is separated by spaces, so an empty value would shift those after it; "-"
  // holds its place. DR and AMO skip this because the generator sets both on each act.
  auto ou = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  for (const auto& a : actes) {
    std::string p;
    for (const auto& [n, v] : a.parametres) {
      if (!p.empty()) p += ',';
      p += std::to_string(n);
      p += '=';
      p += std::to_string(v);
    }
    // An act with DR 5000, AMO 3000, no BR and formula RO at 1000 becomes "acte 100 5000 - 3000 -
    // - RO 4=1000". Several parameters are joined by commas, as in "1=500,2=300".
    o << "acte " << a.numero << " " << a.dr << " " << ou(a.br) << " " << a.amo << " " << ou(a.amc)
      << " " << ou(a.tc) << " " << ou(a.formule) << " " << ou(p) << "\n";
  }
  return o.str();
}

// The answer in the model's terms.
std::string en_termes_du_modele(const std::string& decode, const std::vector<ActeGenere>& actes) {
  // Keyed by act number, so numbers must be unique within an invoice; a repeated one would
  // overwrite the earlier result.
  std::map<std::string, std::string> resultat;
  std::string total = "-";
  bool pmss_absent = false;
  std::istringstream in(decode);
  for (std::string ligne; std::getline(in, ligne);) {
    const std::string groupe = ligne.substr(0, ligne.find(':'));
    std::vector<std::string> champs;
    std::istringstream f(ligne.substr(ligne.find(':') + 1));
    // getline yields no field after a final separator, so trailing empty fields vanish. That is
    // why sizes are tested before indexes 14, 9 and 2 are read.
    for (std::string c; std::getline(f, c, '|');) champs.push_back(c);
    if (groupe == "1610") resultat[champs[0]] = champs.size() > 14 ? champs[14] : "";
    if (groupe == "1620" || groupe == "1630") resultat[champs[0]] = champs.size() > 9 ? champs[9] : "";
    if (groupe == "1910") total = champs[4];
    // Warnings are skipped. A blocking code loses its first two characters, "2U0106" becoming
    // "0106", and is filed under the act it names. 2U0108 names no act, so it is kept as a flag
    // for the invoice.
    if (groupe == "3750" && champs[0][0] == '2') {
      if (champs[0] == "2U0108") pmss_absent = true;
      else if (champs.size() > 2) resultat[champs[2]] = champs[0].substr(2);
    }
  }
  std::string texte;
  for (const auto& a : actes) {
    auto r = resultat.find(a.numero);
    // An act missing from the answer is either one with a given amount and no formula, written
    // "-", or one blocked without a diagnostic of its own, written "bloque". The latter happens
    // with FPM when there is no PMSS: only the invoice-level 2U0108 is answered.
    std::string v = r != resultat.end() ? r->second : (a.formule.empty() && !a.amc.empty() ? "-" : "bloque");
    texte += a.numero + " " + v + "\n";
  }
  // Stays "-" when no 1910 group was answered, as for an invoice with a blocked act.
  texte += "total " + total + "\n";
  if (pmss_absent) texte += "pmss absent\n";
  return texte;
}

std::string lancer_modele(const std::string& facture) {
  thelvane::test::DossierTemporaire d;
  // The first line tells the model where the package source is, so it works from the same tables
  // as the module. The folder object stays in scope until the model has run.
  ecrire_fichier(d / "facture.txt", std::string("source ") + TARIFU_SOURCE_PACKAGE + "\n" + facture);
  // A failed run becomes an empty text, which the caller notices because the number of answers no
  // longer matches.
  return tarif::essai::executer_python(TARIFU_MODELE, d / "facture.txt").value_or("");
}

TEST_F(CalculUniversel, AgreesWithTheModelOnGeneratedInvoices) {
  // The fixed seed makes the draws repeatable with a given standard library. Adding, removing or
  // reordering a draw changes all invoices after it.
  std::mt19937 alea(56);
  auto entre = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(alea); };
  // Formulas and the parameters each takes.
  const std::vector<std::pair<std::string, std::vector<int>>> formules = {
      {"TM", {}}, {"PL", {}}, {"RO", {4}}, {"VDR", {2}}, {"VPL", {1}}, {"VPM", {5}},
      {"FPM", {}}, {"TC", {}}, {"FFT", {7}}, {"TR", {3}}, {"MIX", {}}, {"TOU", {1, 2, 3, 4, 5, 6, 7, 8}}};
  struct Facture {
    std::string pour_modele;
    std::vector<ActeGenere> actes;
    std::string obtenu;
  };
  std::vector<Facture> factures;
  std::string toutes;
  for (int n = 0; n < 20; ++n) {
    std::optional<int64_t> pmss;
    // About one invoice in five has no PMSS, which exercises 0108 with both VPM and FPM.
    if (entre(0, 4) != 0) pmss = entre(0, 400000);
    ZoneEssai z = tiers_payant();
    if (pmss) z.groupe(3730, {std::to_string(*pmss)});
    std::vector<ActeGenere> actes;
    const int nombre = int(entre(1, 5));
    for (int i = 0; i < nombre; ++i) {
      ActeGenere a;
      a.groupe = uint16_t(1610 + 10 * entre(0, 2));
      a.numero = std::to_string(100 + i);
      const int64_t dr = entre(0, 60000);
      // One time in eleven AMO exceeds DR by 1 to 100, to reach the 0110 block; otherwise it lies
      // between 0 and DR.
      const int64_t amo = entre(0, 10) == 0 ? dr + entre(1, 100) : entre(0, dr);
      a.dr = std::to_string(dr);
      a.amo = std::to_string(amo);
      // BR is missing about one time in six and is otherwise at least AMO, so the share BR less
      // AMO does not become negative.
      if (entre(0, 5) != 0) a.br = std::to_string(entre(amo, amo + 30000));
      if (entre(0, 3) == 0) a.amc = std::to_string(entre(0, 5000));
      if (entre(0, 6) != 0) {
        // entre includes both ends, hence size() - 1 as the last valid index.
        const auto& [f, params] = formules[entre(0, formules.size() - 1)];
        a.formule = f;
        // Parameters 1 and 7 are amounts in cents and stay small. The others go up to 12000, which
        // for parameter 4 means 120 percent, since 1000 is a tenth.
        for (int p : params) a.parametres.push_back({p, p == 1 || p == 7 ? entre(0, 5000) : entre(0, 12000)});
        if (f == "TOU" || f == "TC") a.tc = std::to_string(entre(0, 9000));
      }
      // The act goes first, then its tariff and its formula, the same order as in the hand-written
      // cases.
      z.groupe(a.groupe, acte(a.groupe, a.numero, a.dr, a.br, a.amo, a.amc));
      if (!a.tc.empty()) z.groupe(2020, {"", a.tc});
      if (!a.formule.empty()) {
        std::vector<std::pair<std::string, std::string>> p;
        for (const auto& [k, v] : a.parametres) p.push_back({std::to_string(k), std::to_string(v)});
        z.groupe(3710, formule(a.formule, p));
      }
      actes.push_back(a);
    }
    // Tariffed at once, while the model's text is only gathered; the answers are compared after
    // the single run below.
    Facture f{pour_modele(pmss, actes), actes, tarifer(z)};
    toutes += f.pour_modele;
    factures.push_back(std::move(f));
  }
  // One run of the model for the twenty invoices.
  const std::string attendu = lancer_modele(toutes);
  std::vector<std::string> reponses;
  // The model starts each answer with "facture" on its own line, eight characters with the
  // newline. The text "facture\n100 3000\ntotal 3000\nfacture\nerreur\n" is cut into "100
  // 3000\ntotal 3000\n" and "erreur\n"; the last block runs to the end.
  for (std::size_t p = 0; (p = attendu.find("facture\n", p)) != std::string::npos;) {
    const std::size_t fin = attendu.find("facture\n", p + 8);
    reponses.push_back(attendu.substr(p + 8, fin == std::string::npos ? std::string::npos : fin - p - 8));
    p += 8;
  }
  // Must stop the test, since the loop below indexes reponses by invoice number.
  ASSERT_EQ(reponses.size(), factures.size()) << "the model did not run: " << attendu;
  int calculees = 0;
  for (std::size_t n = 0; n < factures.size(); ++n) {
    SCOPED_TRACE("invoice " + std::to_string(n) + "\n" + factures[n].pour_modele);
    const std::string& obtenu = factures[n].obtenu;
    // The model reports a failed invoice as a single word, matched by a status and no answer.
    // There is then nothing to translate.
    if (reponses[n] == "erreur\n") {
      EXPECT_EQ(obtenu, "status DFE1");
      continue;
    }
    // rfind from position 0 is a prefix test. It stops on an unexpected "status XXXX" before that
    // text is parsed as groups.
    ASSERT_EQ(obtenu.rfind(ENTETE, 0), 0u) << obtenu;
    EXPECT_EQ(en_termes_du_modele(obtenu, factures[n].actes), reponses[n]) << obtenu;
    if (obtenu.find("\n1910:") != std::string::npos) ++calculees;
  }
  // The seed gives invoices with a total as well as blocked ones.
  EXPECT_GE(calculees, 5);
}

}  // namespace
}  // namespace thelvane::tarif::universel::essai
